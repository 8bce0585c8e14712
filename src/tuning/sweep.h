// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sweep's decisions, pure: one tracking test fed poll by poll with the
// replies read, the results of the runs, and the table they make. The program
// (zarpo-tune.cpp) only does the serial exchanges and the waiting.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph.h"
#include "analysis/samples_csv.h"
#include "analysis/sampler.h"
#include "analysis/statistics.h"
#include "controller/poll.h"

namespace tune {

struct Gains {
    std::int32_t kp = 0, ki = 0;
    bool operator==(const Gains&) const = default;
};

// KP outer, KI inner, each in the order given.
std::vector<Gains> gainGrid(std::span<const std::int32_t> kp, std::span<const std::int32_t> ki);

// A run with more rejected replies than this is unreliable.
inline constexpr int kUnreliableRejected = 3;
// A run that accepts no reply for this long is given up.
inline constexpr double kNoReplySeconds = 5;

enum class Outcome : std::uint8_t { Done, Halted, NoReply, Unstable };

// How far a tracking loop's error may stray before the run is called
// unstable (arcseconds): a sample further than `deviation` from the mean of
// the samples before it, or a standard deviation above `sigma`. A loop that tracks
// stays within a few arcseconds; one that rings goes through hundreds.
struct StabilityBounds {
    double deviation = 20;
    double sigma = 10;
};

// A tracking error watched sample by sample for the signs of a ringing loop,
// so that a run can be cut short the moment a bound is crossed.
class RunawayWatch {
public:
    explicit RunawayWatch(StabilityBounds bounds = {}) : bounds_(bounds) {}
    // Adds one error in arcseconds; true once a bound has been crossed (and
    // from then on). Errors that are not finite are not counted.
    bool add(double arcsec);
    bool crossed() const { return !reason_.empty(); }
    // "error 153.2 arcsec from the mean" or "sigma 12.3 arcsec"; empty
    // while no bound is crossed.
    const std::string& reason() const { return reason_; }
    int samples() const { return moments_.count(); }

private:
    StabilityBounds bounds_;
    analysis::RunningMoments moments_;
    std::string reason_;
};

// One tracking test as the window runs it: the same start commands, the same
// sampler step per accepted reply, the same end condition and statistics.
class TrackingRun {
public:
    // `sidSpeed` in steps per second, as activation sends it. The errors
    // that enter the statistics are watched against `bounds`: a run that
    // crosses one ends at once as unstable.
    TrackingRun(char address, double sidSpeed, StabilityBounds bounds = {});

    const analysis::TrackingMove& move() const { return move_; }
    std::vector<analysis::Command> startCommands(int delay150, int delay100) const;

    struct Step {
        std::optional<analysis::Command> send; // the move, at sample 5
        bool ended = false;
    };
    // The reply read at one poll tick, `now` in seconds on any steady clock.
    Step onPoll(const controller::StrictReply& reply, double now);

    std::optional<Outcome> outcome() const { return outcome_; }
    // Why an unstable run was called so.
    const std::string& unstableReason() const { return watch_.reason(); }
    int rejected() const { return rejected_; }
    int samples() const { return int(sid_.size()); }
    // After a finished run: the statistics the window draws on the picture.
    analysis::TrackingStats stats() const;
    analysis::FinishedRun finished() const;

private:
    char address_;
    double sidSpeed_;
    analysis::TrackingMove move_;
    std::vector<double> sid_, pos_, err_;
    analysis::RunOrigins origins_;
    int rejected_ = 0;
    std::optional<double> lastAccepted_;
    std::optional<Outcome> outcome_;
    RunawayWatch watch_;
};

struct RunResult {
    Gains gains;
    int run = 1; // 1-based, within the pair
    Outcome outcome = Outcome::Done;
    analysis::TrackingStats stats; // when done
    int rejected = 0;
    std::string reason; // of an unstable run: the bound it crossed
    Gains restored;     // of an unstable run: the last gains that tracked, put back
    double seconds = 0; // from the upload of its gains to its end
    bool unreliable() const { return rejected > kUnreliableRejected; }
};

// One line of the table: a gain pair over its runs.
struct PairSummary {
    Gains gains;
    int done = 0;                               // runs that finished
    double mean = 0, peakToPeak = 0, sigma = 0; // means over the finished runs
    int samples = 0, rejected = 0;              // totals
    bool unstable = false;                      // a run rang: never the best
    std::string note;                           // "ok", "unreliable", "halted", "no-reply", "unstable"
};

// The pairs in the order of their first run, then sorted by sigma, best
// first; pairs without a finished run, and pairs that rang in any run, last.
std::vector<PairSummary> summarize(std::span<const RunResult> runs);

// The best pair (first of the summary) that finished a run and never rang.
std::optional<Gains> bestGains(std::span<const PairSummary> table);

// Header line, then one whitespace-separated line per pair; numbers with a
// decimal point, "-" where a pair has no finished run.
std::string formatTable(std::span<const PairSummary> table);

// "run 3 of 8: KP 7 KI 20: sigma 0.284 arcsec, 88 points, 0 rejected"
std::string progressLine(int k, int total, const RunResult& r);
// The same without its "run 3 of 8: ".
std::string runText(const RunResult& r);

// One CSV line per run, after a header.
std::string runsCsv(std::span<const RunResult> runs);

} // namespace tune
