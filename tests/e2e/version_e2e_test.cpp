// SPDX-License-Identifier: GPL-3.0-or-later
// The three programs tell their version and the licence, as GNU programs do,
// and stop: ZARPO before Qt starts, so no display or platform plugin is
// needed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "child_process.h"
#include "scoped_env.h"
#include "scratch_dir.h"

using namespace std::chrono_literals;

namespace {

TEST(Version, EachProgramTellsTheProjectVersion)
{
    struct Row {
        const char* path;
        const char* name;
    };
    const Row rows[] = {{ZARPO_PATH, "ZARPO"}, {QVNSIM_PATH, "qvnsim"}, {ZARPO_TUNE_PATH, "zarpo-tune"}};
    // A window would need this platform plugin, which does not exist.
    ScopedEnv platform("QT_QPA_PLATFORM", "no-such-platform");
    ScratchDir scratch("version-e2e");
    for (const Row& r : rows) {
        const auto out = scratch / (std::string(r.name) + ".out");
        const auto err = scratch / (std::string(r.name) + ".err");
        ChildProcess run(r.path, {"--version"}, ChildOptions(out, err, scratch.path()));
        EXPECT_EQ(run.wait(10s), 0) << r.name;
        EXPECT_EQ(run.output(), std::string(r.name) + " " + ZARPO_VERSION +
                                    "\nCopyright (C) 2026 The ZARPO developers\n"
                                    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                                    "This is free software: you are free to change and redistribute it.\n"
                                    "There is NO WARRANTY, to the extent permitted by law.\n");
        std::ifstream errors(err);
        const std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        EXPECT_EQ(said, "") << r.name;
        EXPECT_FALSE(std::filesystem::exists(scratch / "qvnsettings.dat")) << r.name;
    }
}

} // namespace
