// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the auto-tune window shows and decides, pure: whether the controller
// can be tuned now, the progress bar's figures and the rows of its table.

#include <optional>
#include <string>
#include <vector>

#include "tuning/auto_search.h"
#include "tuning/sweep.h"

namespace tune {

struct TuningPrecondition {
    bool connected = false;
    bool activated = false;
    bool dcMotor = false;     // the status reply's motor type
    bool sidereal = false;    // activated in the sidereal system
    bool encoderRead = false; // the poll asks for the encoder (Q1)
};

// What is missing before a search can start, in one line; nothing when the
// controller can be tuned.
std::optional<std::string> tuningBlocker(const TuningPrecondition& p);

struct TuningProgress {
    int done = 0, budget = 0; // runs
    int percent = 0;          // of the budget, or of the time when that ends first
    std::string text;         // "run 3 of 16, about 4:20 left"
};
// `secondsPerRun` as measured so far; the time left is what the runs left
// take, within the minutes left.
TuningProgress tuningProgress(int done, int budget, double elapsed, double maxSeconds, double secondsPerRun);

// One row of the table of runs: run, KP, KI, what the search was doing, the
// outcome in the command line's words.
std::vector<std::string> runRow(int k, Phase phase, const RunResult& r);
// The words of a phase, as the command line's progress lines say them.
std::string phaseText(Phase phase);

} // namespace tune
