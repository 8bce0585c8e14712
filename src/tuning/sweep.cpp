// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuning/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/samples_csv.h"
#include "analysis/statistics.h"
#include "settings/numbers.h"

namespace tune {

// KP is the outer loop and KI the inner. kp {10, 20} and ki {1, 2} give (10,1), (10,2), (20,1),
// (20,2). Either list empty gives none.
std::vector<Gains> gainGrid(std::span<const std::int32_t> kp, std::span<const std::int32_t> ki)
{
    std::vector<Gains> out;
    for (std::int32_t p : kp)
        for (std::int32_t i : ki) out.push_back({p, i});
    return out;
}

bool RunawayWatch::add(double arcsec)
{
    // Once crossed, every later sample returns true without being added.
    if (crossed()) return true;
    // A non-finite sample is dropped without being counted.
    if (!std::isfinite(arcsec)) return false;
    // Against the mean of the samples before it: one wild sample does not
    // pull the mean along before it is judged.
    const double d = arcsec - moments_.mean();
    // The first sample is never stray, since there is no mean yet. Example: deviation bound 5,
    // mean 1.0, sample 7.5: d is 6.5, so it is stray.
    const bool stray = moments_.count() > 0 && std::abs(d) > bounds_.deviation;
    // A stray sample is still added to the moments.
    moments_.add(arcsec);
    const double sigma = moments_.populationSigma();
    // A stray sample's reason takes precedence over the sigma reason.
    if (stray)
        reason_ = "error " + settings::formatPoint(std::abs(d), 1) + " arcsec from the mean";
    else if (sigma > bounds_.sigma)
        reason_ = "sigma " + settings::formatPoint(sigma, 1) + " arcsec";
    return crossed();
}

TrackingRun::TrackingRun(char address, double sidSpeed, StabilityBounds bounds)
    : address_(address), sidSpeed_(sidSpeed), move_(analysis::trackingMove(sidSpeed)), watch_(bounds)
{}

std::vector<analysis::Command> TrackingRun::startCommands(int delay150, int delay100) const
{
    return analysis::trackingStartCommands(address_, move_, delay150, delay100);
}

TrackingRun::Step TrackingRun::onPoll(const controller::StrictReply& reply, double now)
{
    Step step;
    if (outcome_) {
        step.ended = true;
        return step;
    }
    // The first poll starts the silence count, so a run that never hears back ends after
    // kNoReplySeconds.
    if (!lastAccepted_) lastAccepted_ = now; // the silence is counted from the first poll
    using V = controller::ReplyVerdict;
    if (reply.verdict != V::Accepted) {
        // A reply that came but was not accepted counts as rejected and does not reset the silence
        // count.
        if (reply.verdict != V::NoReply) ++rejected_;
        if (now - *lastAccepted_ > kNoReplySeconds) outcome_ = Outcome::NoReply;
        step.ended = outcome_.has_value();
        return step;
    }
    lastAccepted_ = now;
    if (reply.state == 'E') {
        outcome_ = Outcome::Halted;
        step.ended = true;
        return step;
    }

    analysis::Sample s;
    // Each sample's index is its position in sid_, err_ and pos_.
    s.index = int(sid_.size());
    s.sidTime = reply.sidTime;
    s.position = reply.posit;
    s.sidSpeed = sidSpeed_;
    s.target = move_.target;
    s.origins = origins_;
    s.kind = anaTrack;
    s.address = address_;
    s.graphStepText = move_.graphStepText;
    const analysis::SampleResult r = analysis::sampleStep(s);
    sid_.push_back(s.sidTime);
    pos_.push_back(s.position);
    err_.push_back(r.error);
    // The origins returned by sampleStep carry over to the next sample, and its move commands go
    // out with this step.
    origins_ = r.origins;
    step.send = r.move;
    // The samples of the statistics window, as the statistics will take
    // them: a loop that rings there is stopped now, not 17 s later.
    const std::vector<analysis::CurveSample> curve =
        analysis::curveSamples(sid_, err_, int(sid_.size()) - 1, origins_,
                               analysis::graphScales(std::nullopt, std::nullopt, sidSpeed_, 1).time);
    // Only a sample that is itself the newest point of the statistics window is judged. The error
    // is divided by kPixelsPerArcsec to give arcseconds. This check comes before r.ends, so a last
    // sample that rings makes the run Unstable, not Done.
    if (!curve.empty() && curve.back().index == s.index && curve.back().inStats &&
        watch_.add(r.error / analysis::kPixelsPerArcsec)) {
        outcome_ = Outcome::Unstable;
        step.ended = true;
        return step;
    }
    if (r.ends) {
        outcome_ = Outcome::Done;
        step.ended = true;
    }
    return step;
}

analysis::FinishedRun TrackingRun::finished() const
{
    analysis::FinishedRun f;
    f.sid = sid_;
    f.pos = pos_;
    f.err = err_;
    f.origins = origins_;
    f.sidSpeed = sidSpeed_;
    // The time scale the graph uses; the poll interval only scales the speed curve.
    f.timeScale = analysis::graphScales(std::nullopt, std::nullopt, sidSpeed_, 1).time;
    f.errorColumn = true;
    f.statistics = true;
    return f;
}

analysis::TrackingStats TrackingRun::stats() const
{
    const analysis::FinishedRun f = finished();
    // The same window and time scale as the curve check in onPoll, over all samples up to the
    // last.
    const std::vector<double> errors =
        analysis::statisticsErrors(f.sid, f.err, int(f.sid.size()) - 1, f.origins, f.timeScale);
    return analysis::trackingStats(errors);
}

namespace {

std::string_view noteOf(Outcome o)
{
    switch (o) {
    case Outcome::Done: return "ok";
    case Outcome::Halted: return "halted";
    case Outcome::NoReply: return "no-reply";
    case Outcome::Unstable: return "unstable";
    }
    // Reached only by a value outside the four outcomes.
    return "ok";
}

// What a pair's runs leave for its line of the table: the figures of the
// finished runs, averaged at the end, and its worst failure.
struct PairRuns {
    std::vector<double> means, peaks, sigmas;
    // Higher means worse. Only the worst outcome of a pair's runs sets its note.
    int worst = 0; // 0 none, 1 no reply, 2 halted, 3 unstable
};

constexpr const char* kFailureNote[] = {"", "no-reply", "halted", "unstable"};

int severity(Outcome o)
{
    return o == Outcome::Unstable ? 3 : o == Outcome::Halted ? 2 : o == Outcome::NoReply ? 1 : 0;
}

} // namespace

std::vector<PairSummary> summarize(std::span<const RunResult> runs)
{
    std::vector<PairSummary> out;
    std::vector<PairRuns> figures;
    // Pairs are kept in the order first seen, and figures[k] belongs to out[k].
    for (const RunResult& r : runs) {
        auto it = std::find_if(out.begin(), out.end(), [&](const PairSummary& p) { return p.gains == r.gains; });
        if (it == out.end()) {
            out.push_back({});
            out.back().gains = r.gains;
            figures.emplace_back();
            it = out.end() - 1;
        }
        PairRuns& f = figures[std::size_t(it - out.begin())];
        PairSummary& p = *it;
        // Rejected replies count for every run; the figures come only from runs that finished.
        p.rejected += r.rejected;
        f.worst = std::max(f.worst, severity(r.outcome));
        if (r.outcome != Outcome::Done) continue;
        ++p.done;
        f.means.push_back(r.stats.mean);
        f.peaks.push_back(r.stats.peakToPeak());
        f.sigmas.push_back(r.stats.sigma);
        p.samples += r.stats.n;
        // "unreliable" is kept only when no failure follows, since a failure note replaces it
        // below.
        if (r.unreliable() && p.note.empty()) p.note = "unreliable";
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        PairSummary& p = out[k];
        // The pair's figures are means of its per-run figures. Per-run sigmas 1.2 and 1.4 give
        // 1.3.
        p.mean = analysis::mean(figures[k].means);
        p.peakToPeak = analysis::mean(figures[k].peaks);
        p.sigma = analysis::mean(figures[k].sigmas);
        p.unstable = figures[k].worst == 3;
        if (figures[k].worst > 0)
            p.note = kFailureNote[figures[k].worst];
        else if (p.note.empty())
            p.note = "ok";
    }
    // A pair without statistics (no finished run, or no point in the
    // window) has no sigma to rank it by; one that rang is no candidate,
    // whatever its other runs gave.
    auto ranked = [](const PairSummary& p) {
        return !p.unstable && p.done > 0 && p.samples > 0 && std::isfinite(p.sigma);
    };
    // Ranked pairs come first, by ascending sigma. Unranked pairs compare equal, so stable_sort
    // keeps them in the order first seen.
    std::stable_sort(out.begin(), out.end(), [&](const PairSummary& a, const PairSummary& b) {
        if (ranked(a) != ranked(b)) return ranked(a);
        return ranked(a) && a.sigma < b.sigma;
    });
    return out;
}

// Relies on the ordering from summarize(): if the first pair is not a candidate, none is.
std::optional<Gains> bestGains(std::span<const PairSummary> table)
{
    if (table.empty() || table.front().unstable || table.front().done == 0 || table.front().samples == 0)
        return std::nullopt;
    return table.front().gains;
}

std::string formatTable(std::span<const PairSummary> table)
{
    char line[256];
    std::string out;
    std::snprintf(line, sizeof line, "%6s %6s %9s %9s %9s %7s %8s %s\n", "KP", "KI", "mean", "p-p", "sigma", "samples",
                  "rejected", "note");
    out += line;
    for (const PairSummary& p : table) {
        // Pairs without statistics, or that rang, show "-" instead of numbers.
        const bool figures = !p.unstable && p.done > 0 && p.samples > 0;
        std::snprintf(line, sizeof line, "%6d %6d %9s %9s %9s %7d %8d %s\n", int(p.gains.kp), int(p.gains.ki),
                      figures ? settings::formatPoint(p.mean, 3).c_str() : "-",
                      figures ? settings::formatPoint(p.peakToPeak, 3).c_str() : "-",
                      figures ? settings::formatPoint(p.sigma, 3).c_str() : "-", p.samples, p.rejected, p.note.c_str());
        out += line;
    }
    return out;
}

std::string progressLine(int k, int total, const RunResult& r)
{
    return "run " + std::to_string(k) + " of " + std::to_string(total) + ": " + runText(r);
}

std::string runText(const RunResult& r)
{
    std::string s = "KP " + std::to_string(r.gains.kp) + " KI " + std::to_string(r.gains.ki) + ": ";
    switch (r.outcome) {
    case Outcome::Done:
        // A finished run may have no point inside the statistics window.
        s += r.stats.n > 0 ? "sigma " + settings::formatPoint(r.stats.sigma, 3) + " arcsec"
                           : "no point for the statistics";
        s += ", " + std::to_string(r.stats.n) + " points, " + std::to_string(r.rejected) + " rejected";
        if (r.unreliable()) s += " (unreliable)";
        break;
    case Outcome::Halted: s += "the controller halted (ERROR HALT); activating it again"; break;
    case Outcome::NoReply: s += "no reply from the controller; activating it again"; break;
    case Outcome::Unstable: {
        s += "unstable (" + r.reason + "), stopped after " + settings::formatPoint(r.seconds, 1) + " s; back to KP " +
             std::to_string(r.restored.kp) + " KI " + std::to_string(r.restored.ki);
        break;
    }
    }
    return s;
}

std::string runsCsv(std::span<const RunResult> runs)
{
    std::string out = "kp,ki,run,outcome,mean_arcsec,peak_to_peak_arcsec,sigma_arcsec,samples,rejected,seconds\n";
    for (const RunResult& r : runs) {
        // Outcome is "unreliable" only for a finished run. Its figures are empty unless it
        // finished with points.
        const bool figures = r.outcome == Outcome::Done && r.stats.n > 0;
        out += std::to_string(r.gains.kp) + ',' + std::to_string(r.gains.ki) + ',' + std::to_string(r.run) + ',';
        out += std::string(r.outcome == Outcome::Done && r.unreliable() ? "unreliable" : noteOf(r.outcome)) + ',';
        out += (figures ? analysis::csvNumber(r.stats.mean) : "") + ',';
        out += (figures ? analysis::csvNumber(r.stats.peakToPeak()) : "") + ',';
        out += (figures ? analysis::csvNumber(r.stats.sigma) : "") + ',';
        out += std::to_string(r.stats.n) + ',' + std::to_string(r.rejected) + ',';
        // Seconds are rounded to a tenth: 12.34 gives 12.3.
        out += analysis::csvNumber(std::round(r.seconds * 10) / 10) + '\n';
    }
    return out;
}

} // namespace tune
