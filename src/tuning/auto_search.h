// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The automatic search for gains that track well and keep a safety margin,
// pure: it is told the result of every run and says which gains to run next.
// The program only runs them; tests drive it with scripted results.
//
// The search, at the settings' KI unless said otherwise:
//  1. the ceiling: KP raised from the settings' value in geometric steps
//     until a run rings (is unstable) or --kp-max is reached; the lowest KP
//     that rang is Ku, narrowed between the last that tracked and it while
//     the budget allows;
//  2. KP searched in [ceiling / 8, margin × Ku], reusing what step 1
//     measured: where a parabola in log KP through the measured sigmas is
//     lowest (a run scatters by about ten per cent; the curve much less),
//     golden section while there are fewer than three points;
//  3. KI around the settings' value (halved, doubled, then once more towards
//     the better side) at that KP;
//  4. repeats: the best pair and the settings' pair first (the decision
//     rests on them), the runner-up to three runs, a close contender to
//     two, then the best and the settings' pair again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/statistics.h"
#include "tuning/engine.h"
#include "tuning/sweep.h"

namespace tune {

using analysis::Interval;
using analysis::meanInterval;

struct AutoOptions {
    Gains file;          // the settings' gains
    double margin = 0.5; // KP stays at or below margin × Ku
    int maxRuns = 16;    // of one controller
    double kpMax = 200;  // KP is never raised above this
    double stepFactor = 2;
};

enum class Phase : std::uint8_t { Ceiling, Gain, Integral, Repeats, Done };

// A gain pair over its runs.
struct PairRecord {
    Gains gains;
    std::vector<double> sigmas; // of the runs that finished with statistics
    int unstable = 0;           // runs that rang or halted the controller
    int failed = 0;             // runs without an answer
    Interval sigma() const { return meanInterval(sigmas); }
};

struct Recommendation {
    Gains gains;           // what to use
    Interval sigma;        // its sigma over its runs
    bool keepFile = false; // the settings' gains: the best cannot be told apart from them
    Gains best;            // the lowest mean sigma measured
    Interval bestSigma;
    std::optional<Gains> runnerUp;
    Interval runnerUpSigma;
};

struct Findings {
    std::optional<std::int32_t> ku;     // the lowest KP that rang (at the settings' KI)
    std::optional<std::int32_t> stable; // the highest KP below it that tracked
    std::int32_t ceiling = 0;           // the highest KP the search may use
    bool fileSafe = false;              // the settings' KP is at or below the ceiling
    std::optional<Interval> fileSigma;  // the settings' pair, when it finished a run
    std::optional<Recommendation> recommendation;
    std::string trouble; // why there is no recommendation ("rings even at KP 1")
};

class AutoSearch : public RunPlan {
public:
    explicit AutoSearch(AutoOptions options);

    // The gains of the next run; none once the search is done or its runs
    // are spent.
    std::optional<Gains> next() override;
    // The result of the run of the gains `next` gave last.
    void record(const RunResult& run) override;
    // Ends the search early (time up, interrupted): what was measured stands.
    void stop() override { phase_ = Phase::Done; }

    Phase phase() const { return phase_; }
    int runs() const { return runs_; }
    const std::vector<PairRecord>& pairs() const { return pairs_; }
    Findings findings() const;

private:
    const PairRecord* find(Gains g) const;
    PairRecord& entry(Gains g);
    bool tracked(Gains g) const; // finished with statistics, never rang
    std::int32_t ceiling() const;
    std::optional<std::int32_t> ku() const;
    std::optional<std::int32_t> highestStableBelowKu() const;
    std::optional<Gains> nextCeiling();
    std::optional<Gains> nextGain();
    std::optional<Gains> nextIntegral();
    std::optional<Gains> nextRepeat();
    std::vector<const PairRecord*> ranked() const; // safe pairs with a sigma, best first

    AutoOptions o_;
    Phase phase_ = Phase::Ceiling;
    int runs_ = 0;
    std::vector<PairRecord> pairs_; // in the order first run
    std::optional<Gains> pending_;  // given by next, not yet recorded
    bool goingDown_ = false;        // the settings' KP rang: looking for one that tracks
    bool topReached_ = false;       // --kp-max tracked
    int refinements_ = 0;
    int gainRuns_ = 0, integralRuns_ = 0;
    std::int32_t bestKp_ = 0; // of the KP search, for the KI search
    int retries_ = 0;         // runs without an answer in a row
    std::optional<Gains> retry_;
    std::string trouble_;
};

} // namespace tune
