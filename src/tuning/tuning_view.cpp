// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuning/tuning_view.h"

#include <algorithm>
#include <cmath>

namespace tune {

// Tests the conditions in a fixed order and returns only the first one that fails, so a controller
// that is neither connected nor activated is told only to connect.
std::optional<std::string> tuningBlocker(const TuningPrecondition& p)
{
    if (!p.connected) return "Connect to the bridge first.";
    if (!p.activated) return "Activate the controller first.";
    if (!p.dcMotor) return "Auto-tune tunes the PI loop of a DC servo motor: this controller drives a stepper.";
    if (!p.sidereal) return "Choose the SIDEREAL reference system and activate again: the tracking test needs it.";
    if (!p.encoderRead)
        return "Choose Encoder Q1 for the position: the motor's set point tells nothing of the tracking error.";
    return std::nullopt;
}

TuningProgress tuningProgress(int done, int budget, double elapsed, double maxSeconds, double secondsPerRun)
{
    TuningProgress p;
    // A negative budget counts as zero, and done is clamped into 0..budget.
    p.done = std::clamp(done, 0, std::max(budget, 0));
    p.budget = std::max(budget, 0);
    // The percent is whichever is further along, time or runs: 120 of 600 s gives 0.2, 3 of 10
    // runs gives 0.3, so 30 is shown; a maxSeconds of zero or less reads as 100.
    const double byTime = maxSeconds > 0 ? std::clamp(elapsed / maxSeconds, 0.0, 1.0) : 1.0;
    const double byRuns = p.budget > 0 ? double(p.done) / p.budget : 1.0;
    p.percent = int(std::lround(100 * std::max(byTime, byRuns)));
    // With 7 runs left at 30 s each (210 s) and 480 s of the limit left, 210 s is kept and shown
    // as "3:30".
    const double left =
        std::clamp(std::min(double(p.budget - p.done) * secondsPerRun, maxSeconds - elapsed), 0.0, maxSeconds);
    const long s = std::lround(left);
    const std::string clock = std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
    // The run shown is done + 1, capped at the budget, so a finished search still reads "run N of
    // at most N".
    p.text = "run " + std::to_string(std::min(p.done + 1, std::max(p.budget, 1))) + " of at most " +
             std::to_string(p.budget) + ", about " + clock + " left";
    return p;
}

std::string phaseText(Phase phase)
{
    switch (phase) {
    case Phase::Ceiling: return "finding where the loop rings";
    case Phase::Gain: return "searching KP";
    case Phase::Integral: return "searching KI";
    case Phase::Repeats: return "repeating for the interval";
    case Phase::Done: return "last";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::vector<std::string> runRow(int k, Phase phase, const RunResult& r)
{
    const std::string text = runText(r);
    // runText begins "KP n KI m: ": the row has columns of its own for them.
    const auto colon = text.find(": ");
    return {std::to_string(k), std::to_string(r.gains.kp), std::to_string(r.gains.ki), phaseText(phase),
            colon == std::string::npos ? text : text.substr(colon + 2)};
}

} // namespace tune
