// SPDX-License-Identifier: GPL-3.0-or-later
// qvnsim as the tool sees it: how fast a status request is answered, and how
// much CPU the simulator takes while nobody talks to it.
//
//   qvnsim_bench [--requests N] [--idle-seconds S]
//
// Last line:
//   qvnsim: requests=N latency_median_ms=M latency_p99_ms=Q idle_cpu_percent=C

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvnsim_process.h"
#include "bench_options.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system CPU of a process, in clock ticks.
long cpuTicks(pid_t pid)
{
    // Reads the single line of the process's stat file; a missing file leaves the line empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // Fields after the command name, which is in parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Stops after field 15 or when the fields run out; any field not read stays 0.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

struct Args {
    int requests = 500;
    double idleSeconds = 5;
};

const cli::Option<Args> kOptions[] = {
    {{.name = "--requests",
      .argument = "N",
      .kind = cli::Kind::Whole,
      .low = 1,
      .high = 1000000,
      .help = "status requests timed (default 500)"},
     cli::into<&Args::requests>},
    {{.name = "--idle-seconds",
      .argument = "S",
      .kind = cli::Kind::Decimal,
      .low = 0.1,
      .high = 3600,
      .help = "time the idle simulator's CPU is measured (default 5)"},
     cli::into<&Args::idleSeconds>},
};

} // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!readBenchOptions("qvnsim_bench", "usage: qvnsim_bench [--requests N] [--idle-seconds S]\n", kOptions, argc,
                          argv, args))
        return 2;
    const int requests = args.requests;
    const double idleSeconds = args.idleSeconds;

    const auto dir = std::filesystem::temp_directory_path() / ("zarpo-qvnsim-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::optional<QvnsimProcess> sim;
    int fd = -1;
    try {
        // A failure to start throws and is reported here, leaving fd at -1 and status at 1.
        sim.emplace(QVNSIM_PATH, dir.string() + "/");
        // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
        fd = ::open(sim->link().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) std::fprintf(stderr, "qvnsim_bench: no simulator on %s\n", sim->link().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvnsim_bench: %s\n", e.what());
    }

    int status = 1;
    if (fd >= 0) {
        // Raw mode keeps the terminal's echo, line editing and character translation from altering
        // the frames.
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        const std::string activate[] = {":A&R#", ":A&C0#"};
        // `(void)!` discards the write's result without a warning; the 100 ms pause follows before
        // timing starts.
        for (const auto& f : activate) (void)!::write(fd, f.data(), f.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        std::vector<double> ms;
        char buf[128];
        // Each request is timed from its write until a reply ending in '#' has been read.
        for (int i = 0; i < requests; ++i) {
            const std::string req = ":A&Q0#";
            const auto t0 = Clock::now();
            (void)!::write(fd, req.data(), req.size());
            std::string got;
            while (got.empty() || got.back() != '#') {
                pollfd p{fd, POLLIN, 0};
                // A second with nothing to read, or a failed read, ends the wait, and that
                // request's time is still recorded.
                if (::poll(&p, 1, 1000) <= 0) break;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        // Sorted once so the median and p99 can be indexed directly.
        std::sort(ms.begin(), ms.end());

        const long before = cpuTicks(sim->process().pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const long after = cpuTicks(sim->process().pid());
        // Ticks are converted to seconds and then to a share of the idle time: 10 ticks at 100
        // ticks/s over 5 s gives 2%.
        const double idlePercent = 100.0 * static_cast<double>(after - before) / ::sysconf(_SC_CLK_TCK) / idleSeconds;

        // With 500 requests, the median is entry 250 and p99 is entry min(499, 495) = 495.
        std::printf("qvnsim: requests=%d latency_median_ms=%.3f latency_p99_ms=%.3f idle_cpu_percent=%.2f\n", requests,
                    ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], idlePercent);
        ::close(fd);
        status = 0;
    }
    // The simulator is destroyed before the folder it was given is removed.
    sim.reset();
    std::filesystem::remove_all(dir);
    return status;
}
