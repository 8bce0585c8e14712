// SPDX-License-Identifier: GPL-3.0-or-later
#include "qvnsim_process.h"

#include <stdexcept>
#include <thread>

namespace {

// Builds the arguments in a fixed order: port number and folder first, then --quiet when asked,
// then the caller's extra arguments. For example, com 99, quiet and extra {"-x"} give --com 99
// --ports-dir DIR --quiet -x.
std::vector<std::string> arguments(const std::string& portsDir, int com, std::vector<std::string> extra, bool quiet)
{
    std::vector<std::string> args = {"--com", std::to_string(com), "--ports-dir", portsDir};
    if (quiet) args.push_back("--quiet");
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// symlink_status looks at the link itself rather than at its target, so the link counts as present
// even before the file it points to exists.
bool linked(const std::filesystem::path& link)
{
    return std::filesystem::exists(std::filesystem::symlink_status(link));
}

} // namespace

// Uses port 99 and an empty output path, which the other constructor turns into --quiet.
QvnsimProcess::QvnsimProcess(const std::string& program, const std::string& portsDir, std::vector<std::string> extra)
    : QvnsimProcess(program, portsDir, 99, std::move(extra), {})
{}

// link_ is declared before process_, so the path is set before the child is started in the
// initialiser list; the body then only waits.
QvnsimProcess::QvnsimProcess(const std::string& program, const std::string& portsDir, int com,
                             std::vector<std::string> extra, const std::filesystem::path& output)
    : link_(std::filesystem::path(portsDir) / ("COM" + std::to_string(com))),
      process_(program, arguments(portsDir, com, std::move(extra), output.empty()), ChildOptions(output))
{
    // The deadline is fixed once before the loop, so the total wait stays near kLinkDeadline
    // whatever the checks and sleeps cost.
    const auto end = std::chrono::steady_clock::now() + kLinkDeadline;
    while (!linked(link_)) {
        // Checked before the deadline, so a child that died early is reported with its exit status
        // rather than as a time-out.
        if (!process_.running())
            throw std::runtime_error("qvnsim ended before it linked " + link_.string() + " (exit status " +
                                     std::to_string(process_.wait(std::chrono::milliseconds(0))) + ")");
        if (std::chrono::steady_clock::now() >= end)
            throw std::runtime_error("qvnsim has not linked " + link_.string() + " within " +
                                     std::to_string(kLinkDeadline.count()) + " ms");
        // A 10 ms poll gives at most about a thousand checks within the 10000 ms deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
