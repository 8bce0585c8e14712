// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/baudrate.h"
#include "serial/portnames.h"
#include "serial/serial.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A pseudo-terminal; the test holds the master, the serial layer the slave.
class Pty {
public:
    // Opens the master, grants and unlocks the slave, then takes the slave's path from ptsname
    // into a std::string; if opening, granting or unlocking fails, it throws, so a test without a
    // pseudo-terminal fails at construction and never gets a half-made pair.
    Pty()
    {
        // O_NOCTTY keeps the master from becoming the test process's controlling terminal, and
        // O_CLOEXEC keeps it out of any child process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = ptsname(master_);
        termios tio{};
        tcgetattr(master_, &tio);
        // Raw mode means the bytes the test sends and reads are not echoed or translated. The
        // raw-line test below reads the port's settings back through the master, so it relies on
        // what is set here being visible to the port.
        cfmakeraw(&tio);
        tcsetattr(master_, TCSANOW, &tio);
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int master() const { return master_; }
    const std::string& slave() const { return slave_; }
    // Sets master_ to -1 after closing, so a second call and the destructor do nothing. A test can
    // call it early to make the device vanish under an open port.
    void closeMaster()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void send(const std::string& bytes) const
    {
        // The whole frame must go out in one write; an ASSERT inside a void helper ends only this
        // call, not the calling test.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port wrote, until the line has been quiet for `quietMs`.
    std::string received(int quietMs = 50) const
    {
        // Keeps reading in chunks of up to 256 bytes until poll sees no data for quietMs. A
        // hang-up without POLLIN, a read error or end of file also ends the loop and returns what
        // was gathered. With the default of 50 ms, the call lasts at least 50 ms past the last
        // byte.
        std::string out;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0 || (p.revents & POLLIN) == 0) return out;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int master_ = -1;
    std::string slave_;
};

// A port folder of its own, every port of the table hidden behind a link to
// nowhere, so that the machine's own serial devices never take part.
class SerialTest : public testing::Test {
protected:
    // Pointing XDG_CONFIG_HOME at the scratch root puts the port folder at root/ZARPO/ports. A
    // link, even a dangling one, overrides the device table, so every port from kFirstPort to
    // kLastPort starts out leading nowhere until a test relinks it.
    void SetUp() override
    {
        xdg_.set(root_.string());
        folder_ = root_ / "ZARPO" / "ports";
        fs::create_directories(folder_);
        for (int n = serial::kFirstPort; n <= serial::kLastPort; ++n) link(n, "/nonexistent/zarpo-port");
    }

    // No port stays open into the next test; closing with no port open does nothing harmful, as
    // AfterCloseNothingIsWrittenOrRead shows.
    void TearDown() override { serial::closeComPort(); }

    // Any existing entry is removed first and its error ignored, because the name may not exist
    // yet; create_symlink throws if the link still cannot be made.
    void link(int n, const fs::path& target)
    {
        const fs::path l = folder_ / ("COM" + std::to_string(n));
        std::error_code ec;
        fs::remove(l, ec);
        fs::create_symlink(target, l);
    }

    // Opens port n on a fresh pseudo-terminal and sets it up as the tool does.
    std::unique_ptr<Pty> connected(int n, const std::string& baud = "9600", int readTotalMs = 25)
    {
        // The link has to exist before openComPort resolves the name. The Pty is returned so its
        // master stays open for as long as the test holds it; dropping it closes the line.
        auto pty = std::make_unique<Pty>();
        link(n, pty->slave());
        EXPECT_TRUE(serial::openComPort("COM" + std::to_string(n)));
        std::vector<std::string> messages;
        EXPECT_TRUE(serial::setupComPort(baud, readTotalMs, [&](const std::string& m) { messages.push_back(m); }));
        EXPECT_TRUE(messages.empty());
        return pty;
    }

    // Members are built in declaration order, so scratch_ must come before root_, which is read
    // from it. xdg_ comes last, so it is destroyed first and the variable is put back before the
    // scratch folder goes.
    ScratchDir scratch_{"zarpo-serial"};
    const fs::path root_ = scratch_.path();
    fs::path folder_;
    ScopedEnv xdg_{"XDG_CONFIG_HOME"}; // put back when the test ends
};

// Names are accepted with the COM prefix in any case and a number from 1 to 99, with no leading
// zero, sign or whitespace; anything else gives no number.
TEST(PortNames, ComNumber)
{
    const struct {
        const char* name;
        std::optional<int> expected;
    } cases[] = {
        {"COM1", 1},
        {"COM9", 9},
        {"COM10", 10},
        {"COM99", 99},
        {"COM0", std::nullopt},
        {"COM100", std::nullopt},
        {"COM07", std::nullopt},
        {"COM", std::nullopt},
        {"com3", 3},
        {"cOm12", 12},
        {"COM3 ", std::nullopt},
        {" COM3", std::nullopt},
        {"COM-3", std::nullopt},
        {"COMx", std::nullopt},
        {"", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
    };
    // The quoted name is streamed so a failure shows which case it was, including cases that
    // differ only by spaces.
    for (const auto& c : cases) EXPECT_EQ(serial::comNumber(c.name), c.expected) << '"' << c.name << '"';
}

TEST_F(SerialTest, DevicePathTableAndLinks)
{
    // Clearing the folder removes the dangling links from SetUp, so the plain table can be seen.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const struct {
        int n;
        std::optional<std::string> expected;
    } table[] = {
        {1, "/dev/ttyUSB0"},   {16, "/dev/ttyUSB15"}, {17, "/dev/ttyACM0"}, {32, "/dev/ttyACM15"}, {33, "/dev/rfcomm0"},
        {48, "/dev/rfcomm15"}, {49, "/dev/ttyS0"},    {64, "/dev/ttyS15"},  {65, std::nullopt},    {99, std::nullopt},
        {0, std::nullopt},     {100, std::nullopt},   {-1, std::nullopt},
    };
    // The table gives each family 16 ports: COM1–16 map to ttyUSB0–15, 17–32 to ttyACM, 33–48 to
    // rfcomm and 49–64 to ttyS. For example, COM17 gives ttyACM0 (17 − 17) and COM48 gives
    // rfcomm15 (48 − 33). Numbers past 64 or out of range give nothing.
    for (const auto& c : table) EXPECT_EQ(serial::devicePathFor(c.n), c.expected) << "COM" << c.n;

    // A link replaces the table, also where the table has nothing, and even
    // when it leads nowhere; a plain file counts as well.
    link(1, "/dev/pts/7");
    // COM99 lies beyond the table but gets a path from its link.
    link(99, "/dev/pts/8");
    // A dangling link still wins over the table entry for COM50.
    link(50, "/nonexistent");
    std::ofstream(folder_ / "COM70").put('x');
    // Appending an empty path component adds the trailing separator, so f + "COM1" spells the
    // link's full path.
    const std::string f = (folder_ / "").string();
    for (int n : {1, 99, 50, 70}) EXPECT_EQ(serial::devicePathFor(n), f + "COM" + std::to_string(n));
    // COM2 has no link after the folder was cleared, so the table answers.
    EXPECT_EQ(serial::devicePathFor(2), "/dev/ttyUSB1");
}

TEST_F(SerialTest, PortFolderFollowsEnvironment)
{
    // HOME is restored when the test ends, as XDG_CONFIG_HOME is by the fixture.
    ScopedEnv home("HOME");
    const struct {
        const char* xdg; // nullptr: unset
        const char* home;
        const char* expected;
    } cases[] = {
        {"/x/cfg", "/home/u", "/x/cfg/ZARPO/ports/"},
        {"/x/cfg/", "/home/u", "/x/cfg/ZARPO/ports/"},
        {nullptr, "/home/u", "/home/u/.config/ZARPO/ports/"},
        {"", "/home/u/", "/home/u/.config/ZARPO/ports/"},
        {"relative/cfg", "/home/u", "/home/u/.config/ZARPO/ports/"},
    };
    // A trailing slash on either variable is not doubled. An unset, empty or relative
    // XDG_CONFIG_HOME falls back to HOME/.config. Every expected folder ends in a separator.
    for (const auto& c : cases) {
        xdg_.set(c.xdg);
        home.set(c.home);
        EXPECT_EQ(serial::portFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(SerialTest, ListsFreePortsOnly)
{
    // Every link from SetUp is dangling, so no port is free.
    EXPECT_TRUE(serial::listComPorts().empty());

    Pty p3, p5, p7;
    link(3, p3.slave());
    link(5, p5.slave());
    link(7, p7.slave());
    // Another program holds port 5.
    const int holder = ::open(p5.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes a lock conflict fail the assertion instead of blocking the test.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(serial::listComPorts(), (std::vector<std::string>{"COM3", "COM7"}));

    // Nothing stays open: both ports can be taken by someone else now.
    for (const Pty* p : {&p3, &p7}) {
        const int fd = ::open(p->slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << p->slave();
        ::close(fd);
    }
    // Opening fails while the other holder has the lock and succeeds once it is released.
    EXPECT_FALSE(serial::openComPort("COM5"));
    ::close(holder);
    EXPECT_TRUE(serial::openComPort("COM5"));
}

TEST_F(SerialTest, ListingLeavesTheOpenPortWorking)
{
    auto pty = connected(3);
    Pty other;
    link(4, other.slave());
    // COM3 is held by this serial layer, so it is not listed as free; listing must not disturb
    // that open port, which the read then checks.
    EXPECT_EQ(serial::listComPorts(), (std::vector<std::string>{"COM4"}));
    pty->send("OK#");
    EXPECT_EQ(serial::readComPort(), "OK#");
}

TEST_F(SerialTest, OpenIsExclusive)
{
    auto pty = connected(3);
    const int fd = ::open(pty->slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0); // root passes TIOCEXCL; the lock is what stops it
    // The open above may succeed despite the exclusive flag, so only the flock refusal shows that
    // the port is held.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    // COM8's link is dangling; the others are either out of range or badly formed, so none of them
    // may open.
    for (const char* name : {"COM8", "COM65", "COM0", "COM3 ", ""})
        EXPECT_FALSE(serial::openComPort(name)) << '"' << name << '"';
}

TEST_F(SerialTest, APortNameInAnyCaseOpensThatPort)
{
    Pty pty;
    link(3, pty.slave());
    for (const char* name : {"com3", "Com3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(serial::openComPort(name));
        ASSERT_TRUE(serial::setupComPort("9600", 25, [](const std::string&) {}));
        serial::writeComPort(":A&S#");
        char buf[16]{};
        // The five frame bytes are expected to arrive in one read from the master.
        ASSERT_EQ(::read(pty.master(), buf, sizeof buf), 5);
        EXPECT_EQ(std::string(buf, 5), ":A&S#");
        serial::closeComPort();
    }
}

TEST_F(SerialTest, ReopenReleasesThePreviousPort)
{
    auto first = connected(3);
    auto second = connected(4);
    // Opening COM4 while COM3 was open must have released COM3's lock, so a fresh lock on it
    // succeeds.
    const int fd = ::open(first->slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// The exclusive flag stays on a pseudo-terminal whose master is open; left
// set, it would keep every other user out of the simulator after a close.
TEST_F(SerialTest, LeavesTheExclusiveFlagAsFound)
{
    for (const bool heldExclusive : {false, true}) {
        SCOPED_TRACE(heldExclusive ? "another program set it" : "nobody set it");
        Pty pty;
        link(3, pty.slave());
        const int other = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        if (heldExclusive) {
            // The flag is set through another descriptor, so that restoring it on close can be
            // told apart from just clearing it.
            ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
        }
        ASSERT_TRUE(serial::openComPort("COM3"));
        int during = 0;
        ASSERT_EQ(::ioctl(other, TIOCGEXCL, &during), 0);
        EXPECT_EQ(during, 1);
        serial::closeComPort();
        int after = -1;
        ASSERT_EQ(::ioctl(other, TIOCGEXCL, &after), 0);
        // The close puts the flag back as it was before the open: still 1 if another program set
        // it, 0 otherwise.
        EXPECT_EQ(after, heldExclusive ? 1 : 0);
        ::close(other);
    }
}

// A close with HUPCL drops DTR, which resets the usual bridges: listing,
// opening and closing must leave the flag cleared, whoever set it.
TEST_F(SerialTest, ListingOpeningAndClosingClearHangUpOnClose)
{
    Pty pty;
    link(3, pty.slave());
    // This descriptor keeps the slave open between cases and is used to read and set HUPCL.
    const int other = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    auto setHupcl = [&] {
        termios tio{};
        ASSERT_EQ(::tcgetattr(other, &tio), 0);
        tio.c_cflag |= HUPCL;
        ASSERT_EQ(::tcsetattr(other, TCSANOW, &tio), 0);
    };
    auto hupcl = [&] {
        termios tio{};
        EXPECT_EQ(::tcgetattr(other, &tio), 0);
        return (tio.c_cflag & HUPCL) != 0;
    };
    const struct {
        const char* what;
        std::function<void()> touch;
    } cases[] = {
        {"listing", [] { EXPECT_EQ(serial::listComPorts(), (std::vector<std::string>{"COM3"})); }},
        {"open and close",
         [] {
             ASSERT_TRUE(serial::openComPort("COM3"));
             serial::closeComPort();
         }},
        {"open, set up and close",
         [] {
             ASSERT_TRUE(serial::openComPort("COM3"));
             // A null callback is accepted when setup succeeds and has nothing to report.
             EXPECT_TRUE(serial::setupComPort("57600", 25, nullptr));
             serial::closeComPort();
         }},
    };
    // HUPCL is set again before each case, because the previous case should have cleared it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setHupcl();
        ASSERT_TRUE(hupcl());
        c.touch();
        EXPECT_FALSE(hupcl());
    }
    ::close(other);
}

// The far side never reads: the write gives up within its bound instead of
// waiting for room that never comes, and the port goes on working.
TEST_F(SerialTest, WriteToADeviceThatNeverReadsReturnsWithinItsBound)
{
    auto pty = connected(3, "115200");
    const std::string flood(256 * 1024, 'x'); // far more than the terminal holds
    const auto start = std::chrono::steady_clock::now();
    // Running the write on another thread lets wait_for detect a hang instead of blocking the
    // test.
    auto work = std::async(std::launch::async, [&] { serial::writeComPort(flood); });
    ASSERT_EQ(work.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the write hangs";
    const auto took = std::chrono::steady_clock::now() - start;
    // The write total (25 ms) plus scheduling slack on a busy machine.
    EXPECT_LT(took, std::chrono::milliseconds(1000));

    // Once the device reads again, frames and replies flow as before.
    const std::string stale = pty->received(20);
    EXPECT_GT(stale.size(), 0u);
    EXPECT_LT(stale.size(), flood.size());
    serial::writeComPort(":A&S#");
    EXPECT_EQ(pty->received(), ":A&S#");
    pty->send("OK#");
    EXPECT_EQ(serial::readComPort(), "OK#");
}

TEST_F(SerialTest, ReadsOneReplyOfAtMost80Bytes)
{
    // The '#' is the 80th byte, the longest reply a single read takes.
    const std::string eighty = std::string(79, 'x') + "#";
    const std::string twenty = std::string(19, 'y') + "#";
    const struct {
        const char* what;
        std::vector<std::string> arrivals; // sent before each read
        std::vector<std::string> reads;
    } cases[] = {
        {"ok", {"OK#"}, {"OK#"}},
        {"two bytes", {"K#"}, {"RXFX"}},
        {"nothing", {""}, {"RXFX"}},
        {"status", {"C0T011200A1150B512C#"}, {"C0T011200A1150B512C#"}},
        {"several replies together", {"OK#OK#"}, {"OK#OK#"}},
        {"cut reply, tail first next time", {"C0T0112", "00A1150B512C#"}, {"RXFX", "00A1150B512C#"}},
        {"100 bytes", {eighty + twenty, ""}, {eighty, twenty}},
        {"100 bytes, 80th not #", {std::string(80, 'z') + twenty, ""}, {"RXFX", twenty}},
        {"bytes above 127",
         {"A0S\xC8"
          "1A2B3C#"},
         {"A0S\xC8"
          "1A2B3C#"}},
        {"NUL inside",
         {std::string("A0S\0"
                      "1#",
                      6)},
         {std::string("A0S\0"
                      "1#",
                      6)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pty = connected(3);
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            // An empty arrival means nothing is sent before that read. Each case runs on its own
            // fresh pseudo-terminal.
            if (i < c.arrivals.size() && !c.arrivals[i].empty()) pty->send(c.arrivals[i]);
            // "RXFX" stands for no usable reply. A reply cut before its '#' reads as RXFX and its
            // head is dropped, so the next read returns the tail alone. Eighty bytes without '#'
            // in the 80th place are discarded the same way, and a two-byte "K#" also reads as RXFX
            // in these cases.
            EXPECT_EQ(serial::readComPort(), c.reads[i]) << "read " << i;
        }
        serial::closeComPort();
    }
}

TEST_F(SerialTest, ReplyArrivingDuringTheReadIsTaken)
{
    // A read total well above the sender's delay, so that a loaded machine
    // still delivers the reply inside the read.
    auto pty = connected(3, "9600", 500);
    auto late = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pty->send("OK#");
    });
    // The read waits for bytes that arrive within its 500 ms total, not only for bytes already
    // queued.
    EXPECT_EQ(serial::readComPort(), "OK#");
    late.get();
}

TEST_F(SerialTest, WritesTheFrameAndKeepsTheInputQueue)
{
    auto pty = connected(3);
    pty->send("OK#");
    serial::writeComPort(":A&S#");
    EXPECT_EQ(pty->received(), ":A&S#");
    // The frame is concatenated so that "\xB0" is not read together with the following hex digit
    // 1.
    serial::writeComPort(std::string(":B&D") + "\xB0" + "1#");
    EXPECT_EQ(pty->received(), ":B&D\xB0"
                               "1#");
    // The reply that was waiting before the writes is still there.
    EXPECT_EQ(serial::readComPort(), "OK#");
}

TEST_F(SerialTest, AfterCloseNothingIsWrittenOrRead)
{
    auto pty = connected(3);
    // Keep the line alive from our side so the master sees what comes.
    const int keep = ::open(pty->slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    serial::closeComPort();
    // After the close, the sent reply must not be read and the written frame must not reach the
    // master.
    pty->send("OK#");
    serial::writeComPort(":A&S#");
    EXPECT_EQ(pty->received(), "");
    EXPECT_EQ(serial::readComPort(), "RXFX");
    // A second close is harmless, and reads after it still give RXFX.
    serial::closeComPort();
    EXPECT_EQ(serial::readComPort(), "RXFX");
    ::close(keep);

    // The lock went with the close.
    const int fd = ::open(pty->slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(SerialTest, VanishedDeviceReadsAsNoReply)
{
    auto pty = connected(3);
    pty->send("OK#");
    // Closing the master hangs up the slave; even the "OK#" sent just before is expected to be
    // lost.
    pty->closeMaster();
    auto work = std::async(std::launch::async, [] {
        std::vector<std::string> got;
        for (int i = 0; i < 3; ++i) {
            serial::writeComPort(":A&Q0#");
            got.push_back(serial::readComPort());
        }
        serial::closeComPort();
        return got;
    });
    // A hang would be the fault; two seconds is far beyond any read.
    ASSERT_EQ(work.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(work.get(), (std::vector<std::string>(3, "RXFX")));
}

TEST_F(SerialTest, SetupStopsAtTheFirstFailingStep)
{
    // COM4 leads to a plain file, which opens but is not a terminal.
    const fs::path file = root_ / "plain-file";
    std::ofstream(file) << "not a terminal";
    Pty pty;
    link(3, pty.slave());
    link(4, file);

    const struct {
        const char* what;
        const char* port; // nullptr: no port open
        std::string baud;
        int timeout;
        const char* message;
    } cases[] = {
        {"no port", nullptr, "9600", 25, "SetupComm Fail"},
        {"not a terminal", "COM4", "not a number", -1, "GetCommState Fail"},
        {"letters", "COM3", "abc", -1, "BuildCommDCB Fail"},
        {"empty", "COM3", "", -1, "BuildCommDCB Fail"},
        {"zero", "COM3", "0", 25, "BuildCommDCB Fail"},
        {"signed", "COM3", "-9600", 25, "BuildCommDCB Fail"},
        {"spaces", "COM3", " 9600", 25, "BuildCommDCB Fail"},
        {"trailing", "COM3", "9600x", 25, "BuildCommDCB Fail"},
        {"decimal", "COM3", "9600.5", 25, "BuildCommDCB Fail"},
        {"too large", "COM3", "99999999999", 25, "BuildCommDCB Fail"},
        {"negative time-out", "COM3", "9600", -1, "SetCommTimeouts Fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no port open, so one case's port cannot leak into the next.
        serial::closeComPort();
        if (c.port) {
            ASSERT_TRUE(serial::openComPort(c.port));
        }
        std::vector<std::string> messages;
        EXPECT_FALSE(serial::setupComPort(c.baud, c.timeout, [&](const std::string& m) { messages.push_back(m); }));
        // Exactly one message, naming the first step that failed. The order seen here is: no port,
        // then not a terminal (checked before the bad baud rate on COM4), then the baud rate
        // (checked before the time-out of -1), then the time-out alone.
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
    }
}

TEST_F(SerialTest, SetupMakesARaw8N1LineAtAnyRate)
{
    // 14400, 28800 and 250000 are among the rates, so rates outside the classic termios constants
    // must also be set exactly.
    for (const unsigned baud : {300u, 9600u, 14400u, 28800u, 115200u, 250000u}) {
        SCOPED_TRACE(baud);
        Pty pty;
        // Start from a cooked line with flow control and parity, as a driver may.
        termios tio{};
        tcgetattr(pty.master(), &tio);
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_iflag |= IXON | IXOFF | ICRNL;
        tio.c_oflag |= OPOST;
        tio.c_cflag |= PARENB | CSTOPB | CRTSCTS;
        tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7;
        tcsetattr(pty.master(), TCSANOW, &tio);

        link(3, pty.slave());
        ASSERT_TRUE(serial::openComPort("COM3"));
        std::vector<std::string> messages;
        EXPECT_TRUE(
            serial::setupComPort(std::to_string(baud), 25, [&](const std::string& m) { messages.push_back(m); }));
        EXPECT_TRUE(messages.empty());

        EXPECT_EQ(serial::detail::readBaudRate(pty.master()), baud);
        termios now{};
        ASSERT_EQ(tcgetattr(pty.master(), &now), 0);
        // Masking CSIZE with parity, two stop bits and RTS/CTS must leave CS8 alone, so the setup
        // cleared the 7-bit size and every one of those flags.
        EXPECT_EQ(now.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(now.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(now.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
        EXPECT_EQ(now.c_oflag & OPOST, 0u);
        // VMIN and VTIME at 0 make reads return at once, leaving all read timing to the serial
        // layer.
        EXPECT_EQ(now.c_cc[VMIN], 0);
        EXPECT_EQ(now.c_cc[VTIME], 0);

        // Raw both ways: CR, LF and ^C pass unchanged.
        pty.send("A\r\n\x03#");
        EXPECT_EQ(serial::readComPort(), "A\r\n\x03#");
        serial::writeComPort(":\n\r#");
        EXPECT_EQ(pty.received(), ":\n\r#");
        serial::closeComPort();
    }
}

} // namespace
