// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace settings {

namespace {

// Throws FileWriteError with the path and the strerror text. Being noreturn, callers need no
// return after it.
[[noreturn]] void fail(const std::string& path, int err)
{
    throw FileWriteError("Cannot write file \"" + path + "\": " + std::strerror(err));
}

} // namespace

// The bytes go to a hidden temporary file beside the target, which is then renamed over it, so
// readers see either the old or the new content. The file must sit in the same directory because
// rename cannot cross filesystems.
void writeFileAtomically(const std::string& path, std::string_view bytes)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    fs::path dir = target.parent_path();
    // "cfg/a.ini" gives "cfg/.a.ini.XXXXXX". mkstemp rewrites the X's in place, hence the mutable,
    // null-terminated copy below.
    std::string tmpl = (dir.empty() ? fs::path(".") : dir) / ("." + target.filename().string() + ".XXXXXX");
    std::vector<char> tmpName(tmpl.begin(), tmpl.end());
    tmpName.push_back('\0');

    int fd = ::mkstemp(tmpName.data());
    if (fd < 0) fail(path, errno);

    // Closes and removes the temporary file before throwing, so a failure leaves no stray file
    // behind.
    auto failOpen = [&](int err) {
        ::close(fd);
        ::unlink(tmpName.data());
        fail(path, err);
    };
    std::size_t done = 0;
    // Loops over partial writes and retries on EINTR.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failOpen(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600: keep the mode of the file replaced, or
    // give a new one the mode an ordinary create would.
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is set and then restored. A mask of 022
        // gives 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) failOpen(errno);
    // The data reaches the disk before the rename can expose it.
    if (::fsync(fd) != 0) failOpen(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpName.data());
        fail(path, err);
    }
    if (::rename(tmpName.data(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpName.data());
        fail(path, err);
    }
    // Make the rename itself durable; the data is already on disk.
    int dfd = ::open((dir.empty() ? std::string(".") : dir.string()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open or fsync of the directory is ignored here, because the file itself is already
    // complete.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace settings
