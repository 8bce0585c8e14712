// SPDX-License-Identifier: GPL-3.0-or-later
// The ZARPO program ended by a signal while its settings file cannot be
// written: it must end on its own, soon, saying why, and never wait for a
// user who is not there (a session logging out, a terminal closed).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "file_bytes.h"
#include "child_process.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// CPU time the process has used, in clock ticks; -1 once it is gone.
long long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoll(f);
        if (i == 15) stime = std::stoll(f);
    }
    return utime + stime;
}

// Until the program has come up and waits in its event loop (its start-up
// box open): no CPU used for `quiet`, at most `limit`.
bool waitUntilIdle(pid_t pid, milliseconds quiet, milliseconds limit)
{
    const auto end = steady_clock::now() + limit;
    long long last = cpuTicks(pid);
    auto since = steady_clock::now();
    while (steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        const long long now = cpuTicks(pid);
        if (now < 0) return false;
        if (now != last) {
            last = now;
            since = steady_clock::now();
        } else if (steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

TEST(ProgramClose, ASignalWhileTheSettingsCannotBeWrittenEndsItWithTheReason)
{
    ScratchDir scratch{"zarpo-close-e2e"};
    const fs::path dir = scratch.path();
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv qpa{"QT_QPA_PLATFORM", "offscreen"};
    fs::create_directories(dir / "qvnsettings.dat"); // a folder where the file should be

    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess zarpo(ZARPO_PATH, {ZARPO_PATH}, {dir / "out.txt", dir / "err.txt", dir});
        // Up, with the start-up's "not found" box open and waiting.
        ASSERT_TRUE(waitUntilIdle(zarpo.pid(), 700ms, 20s));
        const auto sent = steady_clock::now();
        zarpo.signal(c.sig);
        const int status = zarpo.wait(2s);
        EXPECT_LT(steady_clock::now() - sent, 2s);
        EXPECT_EQ(status, 1);
        const std::string err = fileBytes(dir / "err.txt");
        EXPECT_NE(err.find(std::string("ZARPO: closing on ") + c.name), std::string::npos) << err;
        EXPECT_NE(err.find((dir / "qvnsettings.dat").string()), std::string::npos) << err;
        EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
        EXPECT_TRUE(fs::is_directory(dir / "qvnsettings.dat"));
    }
}

} // namespace
