// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_master_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

PtyMasterPort::PtyMasterPort(const std::string& portFolder, int n) : n_(n)
{
    // Opened non-blocking and not as a controlling terminal; grantpt and unlockpt must both
    // succeed before the slave side can be used.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    const char* slave = ptsname(master_);
    if (!slave) throw std::runtime_error("pseudo-terminal without a name");
    // The link is portFolder followed directly by "COM" and n, e.g. "/tmp/ports/COM3" for
    // "/tmp/ports/" and 3, so portFolder needs its trailing separator.
    link_ = portFolder + "COM" + std::to_string(n);
    ::unlink(link_.c_str());
    // Any old link was removed just before, since symlink fails when the name already exists.
    if (::symlink(slave, link_.c_str()) != 0) throw std::runtime_error("cannot link " + link_);
}

PtyMasterPort::~PtyMasterPort()
{
    ::unlink(link_.c_str());
    if (master_ >= 0) ::close(master_);
}

std::string PtyMasterPort::readAll()
{
    std::string out;
    char buf[256];
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        // Reads until nothing arrives within 20 ms, so a reply still coming in is gathered in
        // pieces of up to 256 bytes.
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t got = ::read(master_, buf, sizeof buf);
        if (got <= 0) break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

void PtyMasterPort::write(const std::string& bytes)
{
    // A single write call; anything less than all the bytes throws.
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("short write to the pseudo-terminal");
}
