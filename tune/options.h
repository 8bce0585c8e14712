// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// zarpo-tune's command line and its grid of gains. Pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace tune {

// A command line that cannot be used; the message is one line for the user.
using UsageError = cli::UsageError;

inline constexpr int kMaxRuns = 100;                // runs of one gain pair
inline constexpr std::size_t kMaxGridValues = 1000; // values of one gain's list

struct Options {
    std::string port; // "COM99"
    std::string baud = "57600";
    int address = 1;                                 // controller 0..15, address character 64 + n
    std::vector<int> addresses{1};                   // --auto: each tuned in turn (address is the first)
    std::optional<std::string> settings;             // none: qvnsettings.dat here, or the defaults
    std::optional<std::vector<std::int32_t>> kp, ki; // none: the settings' gain
    int runs = 1;
    std::optional<std::string> csv;       // every run, one line each
    std::optional<std::string> writeBest; // the settings with the best gains
    // A run whose tracking error strays further than `maxDeviation` from its
    // mean, or whose sigma passes `maxSigma` (arcsec), is unstable: stopped
    // at once, its gains replaced by the last that tracked.
    double maxDeviation = 20;
    double maxSigma = 10;

    // --auto: the search finds the gains itself (see auto_search.h).
    bool autoTune = false;
    double margin = 0.5;   // KP at or below margin × the KP that rings
    int maxRuns = 16;      // per controller
    double maxMinutes = 8; // per controller
    double kpMax = 200;
    std::optional<std::string> plot; // PNG; "{address}" in it with several controllers

    // --record: track with the settings' gains this long, then tell where the
    // error comes from. The drive train names the periods found: from a
    // qvnsim mount (a preset or a file), and each key given on its own.
    std::optional<double> recordSeconds;
    std::optional<std::string> mount;
    std::optional<int> wormTeeth, beltTeeth, cogsPerTurn, countsPerMotorTurn;

    bool quiet = false;
    bool help = false;
    bool version = false;
};

// "{address}" in a file name, replaced by the controller's number.
inline constexpr std::string_view kAddressPlaceholder = "{address}";
std::string nameForAddress(const std::string& pattern, int address);

// The arguments after the program's name. Throws UsageError.
Options parseOptions(const std::vector<std::string>& args);

// A list of gains: "5,7,9", a range "4:12:2" (first, last, step; the last is
// included when the steps reach it) or one value. Gains are integers from 0
// to 2147483647; a value given twice is kept once. Throws UsageError naming
// `option`.
std::vector<std::int32_t> parseGrid(std::string_view text, std::string_view option);

// A duration: "600", "90s", "10m", "1.5h"; from 10 s to a day. Throws
// UsageError naming `option`.
double parseDuration(std::string_view text, std::string_view option);

// The text of --help.
std::string usageText();

} // namespace tune
