// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// qvnsim's command line.

#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace qvnsim {

struct CommandLine {
    int com = 99;
    std::optional<std::string> portsDir; // default: the user's port folder
    Options options;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::optional<Mount> show; // --mount-show: print this mount and stop
};

struct ParseResult {
    std::optional<CommandLine> line; // set when the arguments were good
    std::string error;               // otherwise what was wrong
};

// Reads the mount files that --mount and --mount-show name: a bad one is
// the error, naming its line.
ParseResult parseCommandLine(const std::vector<std::string>& args);
std::string usageText();
// "controllers 1, 2; dc; mount default" for the start-up line.
std::string describe(const Options& options);

} // namespace qvnsim
