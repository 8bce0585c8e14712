// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_bridge.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

namespace qvnsim {

namespace {

// Cap on reply bytes kept for a tool that is not reading. write() keeps only the newest bytes, so
// 70000 waiting bytes lose their first 4464.
constexpr std::size_t kMaxUnsent = 64 * 1024; // beyond this the tool is not reading

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::runtime_error failure(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

} // namespace

PtyBridge::PtyBridge(int comNumber, const std::string& portsDir, Options options, double now)
    : bridge_(std::move(options), now)
{
    // Checked before any descriptor is opened. COM0 or COM100 throws here with nothing to undo.
    if (comNumber < 1 || comNumber > 99) {
        throw std::runtime_error("COM" + std::to_string(comNumber) + " is not a port name (COM1 to COM99)");
    }
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw failure("cannot open a pseudo-terminal");
    // A constructor that throws never runs the destructor, so this block closes whatever was
    // opened so far and rethrows.
    try {
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw failure("cannot unlock the pseudo-terminal");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) throw failure("cannot name the pseudo-terminal");
        slavePath_ = name;

        // Raw mode only if the attributes can be read. A failure here is ignored and the master
        // keeps its default line settings.
        termios tio{};
        if (::tcgetattr(master_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(master_, TCSANOW, &tio);
        }
        // Non-blocking, so pump() and write() stop at EAGAIN instead of waiting for the tool.
        const int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        // Our own open slave keeps the line up while the tool has the port closed.
        slaveHold_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (slaveHold_ < 0) throw failure("cannot open " + slavePath_);

        namespace fs = std::filesystem;
        std::error_code ec;
        // An existing folder is not an error. Only a real failure sets ec.
        fs::create_directories(portsDir, ec);
        if (ec) throw std::runtime_error("cannot create the port folder " + portsDir + ": " + ec.message());
        const fs::path link = fs::path(portsDir) / ("COM" + std::to_string(comNumber));
        // symlink_status inspects the link itself, so a stale link whose pty is gone still counts
        // as a link and is replaced.
        const auto status = fs::symlink_status(link, ec);
        if (fs::exists(status) && !fs::is_symlink(status)) {
            throw std::runtime_error(link.string() + " exists and is not a link; not replacing it");
        }
        // Make the new link beside it and rename it over the old one, so the
        // name never points nowhere.
        const fs::path temp =
            fs::path(portsDir) / (".COM" + std::to_string(comNumber) + "." + std::to_string(::getpid()));
        // Clears a leftover temporary name from an earlier process with the same pid. Any error is
        // ignored.
        fs::remove(temp, ec);
        fs::create_symlink(slavePath_, temp, ec);
        if (ec) throw std::runtime_error("cannot create the link " + temp.string() + ": " + ec.message());
        fs::rename(temp, link, ec);
        if (ec) {
            // Drops the temporary link so a failed rename leaves nothing behind.
            fs::remove(temp, ec);
            throw std::runtime_error("cannot create the link " + link.string() + ": " + ec.message());
        }
        // Set only once the link is in place, so removeLink() never touches a name this object did
        // not create.
        linkPath_ = link.string();
    } catch (...) {
        // slaveHold_ is still -1 if its open was never reached or failed.
        if (slaveHold_ >= 0) ::close(slaveHold_);
        ::close(master_);
        throw;
    }
}

PtyBridge::~PtyBridge()
{
    // The link goes first, while slavePath_ still identifies it. Then the descriptors are closed.
    removeLink();
    if (slaveHold_ >= 0) ::close(slaveHold_);
    if (master_ >= 0) ::close(master_);
}

void PtyBridge::removeLink()
{
    // Empty after vanish() or a first removal, so a second call does nothing.
    if (linkPath_.empty()) return;
    // Only our own link: another simulator may have taken the name since.
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(linkPath_, ec);
    // Removed only if it still points at our slave path. An error while reading the link leaves it
    // alone.
    if (!ec && target == slavePath_) std::filesystem::remove(linkPath_, ec);
    linkPath_.clear();
}

void PtyBridge::vanish()
{
    // Guarded by master_, so it runs once. Setting both descriptors to -1 keeps the destructor
    // from closing them again.
    if (master_ < 0) return;
    removeLink();
    if (slaveHold_ >= 0) ::close(slaveHold_);
    ::close(master_);
    slaveHold_ = -1;
    master_ = -1;
    // Pending replies are dropped, since there is no line left to carry them.
    unsent_.clear();
}

void PtyBridge::pump(double now)
{
    if (master_ < 0) return;
    // The bridge decides when the device disappears. From then on every pump() returns at the
    // first check.
    if (bridge_.vanished(now)) {
        vanish();
        return;
    }
    // Replies from every chunk read are gathered here and sent with a single write() call.
    std::string out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out += bridge_.receive(std::string_view(buf, static_cast<std::size_t>(n)), now);
            continue;
        }
        // A read cut short by a signal is retried. Zero, EAGAIN and any other error end the loop.
        if (n < 0 && errno == EINTR) continue;
        break; // EAGAIN: nothing more; EIO: nobody on the other side
    }
    // Replies that fall due with time alone are added even when the tool wrote nothing.
    out += bridge_.advance(now);
    write(out);
}

void PtyBridge::write(const std::string& bytes)
{
    // New bytes queue behind older unsent ones, so the order of replies is kept.
    unsent_ += bytes;
    while (!unsent_.empty()) {
        const ssize_t n = ::write(master_, unsent_.data(), unsent_.size());
        if (n > 0) {
            // A partial write removes only the bytes that went out, and the loop offers the rest
            // again.
            unsent_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // On EAGAIN or another error the rest waits for the next pump().
        break;
    }
    // A tool that never reads must not make us grow without end.
    if (unsent_.size() > kMaxUnsent) unsent_.erase(0, unsent_.size() - kMaxUnsent);
}

} // namespace qvnsim
