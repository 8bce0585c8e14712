// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What --auto prints and writes, pure: the plan before the first run, the
// recommendation line of each controller, the CSV of every run.

#include <span>
#include <string>

#include "tuning/auto_search.h"
#include "options.h"
#include "tuning/sweep.h"

namespace tune {

// The search's settings from the command line and the settings' gains.
AutoOptions autoOptions(const Options& o, Gains file);

// The plan, printed on standard error before the first run.
std::string planText(const Options& o, Gains file);

// "A: recommended KP 22 KI 20: sigma 0.23 ± 0.02 arcsec (file's KP 7 KI 20:
// 0.31 ± 0.02); rings from KP 52; margin 2.4; 14 runs, 5 min"
std::string recommendationLine(char address, const Findings& f, const AutoOptions& o, int runs, double seconds);

// "A: run 3 of at most 16, finding where the loop rings: KP 28 KI 20: ..."
// `phase` is the one the run was asked in.
std::string autoProgressLine(char address, int k, int maxRuns, Phase phase, const RunResult& r);

// "0.23 ± 0.02", or "0.23 (one run)"; a point whatever the locale.
std::string intervalText(const Interval& i);

// A run of one controller.
struct AddressedRun {
    int address = 1;
    RunResult run;
};
// The grid's CSV with the controller first.
std::string autoRunsCsv(std::span<const AddressedRun> runs);

} // namespace tune
