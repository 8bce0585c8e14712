// SPDX-License-Identifier: GPL-3.0-or-later
#include "tuning/auto_search.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tune {

namespace {

// The budget, in runs of one controller. Finding where the loop rings comes
// first (safety), then the searches, then the repeats that make a figure
// sure; each later step gets what the earlier ones leave, and a step that
// would take more holds back for the repeats.
constexpr int kRepeats = 3;           // runs of the best pair and of the runner-up
constexpr int kMostRepeats = 6;       // of the best and the settings' pair, budget allowing
constexpr int kGainRuns = 3;          // runs of the KP search beyond what the ceiling measured...
constexpr int kIntegralRuns = 3;      // ...and of the KI search, each...
constexpr int kSearchReserve = 9;     // ...past its second run only while this many runs are left
constexpr int kCeilingReserve = 10;   // Ku is narrowed only while this many runs are left
constexpr double kRefineRatio = 1.25; // Ku is narrowed while the bracket is wider
constexpr double kNear = 1.1;         // a KP this close to another counts as measured
constexpr double kBracket = 1.5;      // the KP search stops when its bracket is narrower
constexpr double kGolden = 0.381966;  // golden section, in log KP
constexpr double kFallbackKi = 20;    // where KI is searched when the settings have none
constexpr double kContender = 1.2;    // a single run this close to the best gets a second

// sigma ≈ a + b x + c x², x = ln KP, by least squares weighted by each
// point's runs (the variance of a mean falls with them).
struct Parabola {
    double a = 0, b = 0, c = 0;
    double at(double x) const { return a + b * x + c * x * x; }
};

std::optional<Parabola> fitParabola(const std::vector<std::array<double, 3>>& pts) // x, sigma, runs
{
    int distinct = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j) seen = seen || pts[j][0] == pts[i][0];
        distinct += !seen;
    }
    if (distinct < 3) return std::nullopt;
    std::vector<std::vector<double>> columns(3);
    std::vector<double> sigma, runs;
    for (const auto& [x, y, w] : pts) {
        columns[0].push_back(1);
        columns[1].push_back(x);
        columns[2].push_back(x * x);
        sigma.push_back(y);
        runs.push_back(w);
    }
    const std::optional<std::vector<double>> k = analysis::leastSquares(columns, sigma, runs);
    if (!k) return std::nullopt;
    return Parabola{(*k)[0], (*k)[1], (*k)[2]};
}

// Where the parabola is lowest on [lo, hi] (in x).
double lowestOn(const Parabola& p, double lo, double hi)
{
    if (p.c > 0) return std::clamp(-p.b / (2 * p.c), lo, hi);
    return p.at(lo) <= p.at(hi) ? lo : hi;
}

std::int32_t roundGain(double v)
{
    if (!(v >= 0)) return 0;
    if (v > 2147483647.0) return 2147483647;
    return std::int32_t(std::lround(v));
}

} // namespace

AutoSearch::AutoSearch(AutoOptions options) : o_(options)
{
    o_.margin = std::clamp(o_.margin, 0.01, 1.0);
    o_.stepFactor = std::max(o_.stepFactor, 1.1);
    o_.kpMax = std::max(o_.kpMax, 1.0);
}

const PairRecord* AutoSearch::find(Gains g) const
{
    for (const PairRecord& p : pairs_)
        if (p.gains == g) return &p;
    return nullptr;
}

PairRecord& AutoSearch::entry(Gains g)
{
    for (PairRecord& p : pairs_)
        if (p.gains == g) return p;
    pairs_.push_back({g, {}, 0, 0});
    return pairs_.back();
}

bool AutoSearch::tracked(Gains g) const
{
    const PairRecord* p = find(g);
    return p && p->unstable == 0 && !p->sigmas.empty();
}

std::optional<std::int32_t> AutoSearch::ku() const
{
    std::optional<std::int32_t> k;
    for (const PairRecord& p : pairs_)
        if (p.gains.ki == o_.file.ki && p.unstable > 0 && (!k || p.gains.kp < *k)) k = p.gains.kp;
    return k;
}

std::optional<std::int32_t> AutoSearch::highestStableBelowKu() const
{
    const auto k = ku();
    std::optional<std::int32_t> s;
    for (const PairRecord& p : pairs_)
        if (p.gains.ki == o_.file.ki && tracked(p.gains) && (!k || p.gains.kp < *k) && (!s || p.gains.kp > *s))
            s = p.gains.kp;
    return s;
}

std::int32_t AutoSearch::ceiling() const
{
    // Only a KP that rang, or --kp-max that did not, says where the margin is.
    if (const auto k = ku()) return std::int32_t(std::floor(o_.margin * *k));
    if (topReached_) return std::int32_t(std::floor(o_.margin * o_.kpMax));
    return 0;
}

std::vector<const PairRecord*> AutoSearch::ranked() const
{
    const std::int32_t top = ceiling();
    std::vector<const PairRecord*> out;
    for (const PairRecord& p : pairs_)
        if (p.unstable == 0 && !p.sigmas.empty() && p.gains.kp <= top) out.push_back(&p);
    std::stable_sort(out.begin(), out.end(),
                     [](const PairRecord* a, const PairRecord* b) { return a->sigma().mean < b->sigma().mean; });
    return out;
}

void AutoSearch::record(const RunResult& run)
{
    if (!pending_ || !(run.gains == *pending_)) return; // not the run asked for
    pending_.reset();
    ++runs_;
    PairRecord& p = entry(run.gains);
    switch (run.outcome) {
    case Outcome::Done:
        if (run.stats.n > 0 && std::isfinite(run.stats.sigma)) {
            retries_ = 0;
            p.sigmas.push_back(run.stats.sigma);
            break;
        }
        [[fallthrough]]; // no figure: as good as no answer
    case Outcome::NoReply:
        ++retries_;
        ++p.failed;
        retry_ = run.gains;
        break;
    // A controller that halted did not track at those gains either.
    case Outcome::Unstable:
    case Outcome::Halted:
        retries_ = 0;
        ++p.unstable;
        break;
    }
    if (retries_ > 1) {
        retry_.reset();
        trouble_ = "the controller did not answer twice in a row";
        phase_ = Phase::Done;
    }
}

std::optional<Gains> AutoSearch::next()
{
    if (pending_) return pending_; // asked again before a result
    for (;;) {
        if (phase_ == Phase::Done || runs_ >= o_.maxRuns) {
            phase_ = Phase::Done;
            return std::nullopt;
        }
        // A run without an answer is tried once more.
        if (retry_) {
            pending_ = retry_;
            retry_.reset();
            return pending_;
        }
        std::optional<Gains> g;
        switch (phase_) {
        case Phase::Ceiling: g = nextCeiling(); break;
        case Phase::Gain: g = nextGain(); break;
        case Phase::Integral: g = nextIntegral(); break;
        case Phase::Repeats: g = nextRepeat(); break;
        case Phase::Done: break;
        }
        if (g) {
            pending_ = g;
            return g;
        }
        // The phase had nothing more to run: the next one may.
        if (phase_ != Phase::Done) phase_ = Phase(int(phase_) + 1);
    }
}

std::optional<Gains> AutoSearch::nextCeiling()
{
    const std::int32_t ki = o_.file.ki;
    const auto top = roundGain(o_.kpMax);
    const std::int32_t start = std::clamp<std::int32_t>(o_.file.kp, 1, top);
    if (!find({start, ki})) return Gains{start, ki};

    const auto unstable = ku();
    const auto stable = highestStableBelowKu();
    if (unstable && !stable) {
        // The settings' gains ring already: step down until one tracks.
        if (*unstable <= 1) {
            trouble_ = "the loop rings even at KP 1";
            phase_ = Phase::Done;
            return std::nullopt;
        }
        const std::int32_t down = std::min(*unstable - 1, std::max(1, roundGain(*unstable / o_.stepFactor)));
        if (find({down, ki})) {
            trouble_ = "no KP below " + std::to_string(*unstable) + " tracked";
            phase_ = Phase::Done;
            return std::nullopt;
        }
        return Gains{down, ki};
    }
    if (unstable) {
        // Narrow the bracket while the budget leaves room for the rest.
        const double s = *stable, u = *unstable;
        if (u / s > kRefineRatio && refinements_ < 2 && o_.maxRuns - runs_ >= kCeilingReserve) {
            const std::int32_t mid = roundGain(std::sqrt(s * u));
            if (mid > *stable && mid < *unstable && !find({mid, ki})) {
                ++refinements_;
                return Gains{mid, ki};
            }
        }
        return std::nullopt;
    }
    if (!stable) return std::nullopt; // nothing tracked and nothing rang: failed runs only
    if (*stable >= top) {
        topReached_ = true;
        return std::nullopt;
    }
    const std::int32_t up = std::min(top, std::max(*stable + 1, roundGain(*stable * o_.stepFactor)));
    return Gains{up, ki};
}

std::optional<Gains> AutoSearch::nextGain()
{
    const std::int32_t hi = ceiling();
    const std::int32_t ki = o_.file.ki;
    if (hi < 1) {
        if (trouble_.empty())
            trouble_ =
                ku() ? "the loop rings even at KP " + std::to_string(*ku()) : "the search stopped before the loop rang";
        phase_ = Phase::Done;
        return std::nullopt;
    }
    const std::int32_t lo = std::max(1, hi / 8);
    std::vector<std::int32_t> pts;
    std::vector<std::array<double, 3>> curve; // every KP that tracked from lo up, above the ceiling too: the slope
    for (const PairRecord& p : pairs_) {
        if (p.gains.ki != ki || !tracked(p.gains) || p.gains.kp < lo) continue;
        if (p.gains.kp <= hi) pts.push_back(p.gains.kp);
        curve.push_back({std::log(double(p.gains.kp)), p.sigma().mean, double(p.sigmas.size())});
    }
    std::sort(pts.begin(), pts.end());
    auto untried = [&](std::int32_t kp) { return kp >= lo && kp <= hi && !find({kp, ki}); };
    auto sigmaAt = [&](std::int32_t kp) { return find({kp, ki})->sigma().mean; };
    auto near = [&](double kp) {
        return std::any_of(pts.begin(), pts.end(), [&](std::int32_t m) { return std::max(m / kp, kp / m) < kNear; });
    };
    // One run scatters by about ten per cent: the best single point is
    // often noise, a parabola in log KP through all of them is not.
    const std::optional<Parabola> fit = fitParabola(curve);
    const double fitted = fit ? std::exp(lowestOn(*fit, std::log(double(lo)), std::log(double(hi)))) : 0;

    if (gainRuns_ < 2 || (gainRuns_ < kGainRuns && o_.maxRuns - runs_ >= kSearchReserve)) {
        std::optional<std::int32_t> want;
        // The ceiling itself, when nothing near it was measured.
        if ((pts.empty() || pts.back() * kNear < hi) && untried(hi)) want = hi;
        if (!want && fit) {
            // Where the fitted curve is lowest, unless a KP close to it was run.
            const std::int32_t k = std::clamp(roundGain(fitted), lo, hi);
            if (!near(fitted) && untried(k)) want = k;
        } else if (!want && !pts.empty()) {
            const auto b = std::min_element(pts.begin(), pts.end(),
                                            [&](std::int32_t x, std::int32_t y) { return sigmaAt(x) < sigmaAt(y); });
            if (b == pts.begin()) {
                // Best at the lowest measured: look below it.
                const std::int32_t down = std::max(lo, roundGain(*b / o_.stepFactor));
                if (*b > lo * kNear && down < *b && untried(down)) want = down;
            } else if (b + 1 != pts.end()) {
                // Bracketed: golden section in the wider side, in log KP.
                const double a = *(b - 1), m = *b, c = *(b + 1);
                if (c / a > kBracket) {
                    const double x =
                        std::log(c / m) > std::log(m / a) ? m * std::pow(c / m, kGolden) : m / std::pow(m / a, kGolden);
                    const std::int32_t k = roundGain(x);
                    if (k != *(b - 1) && k != *b && k != *(b + 1) && untried(k)) want = k;
                }
            }
        }
        if (want) {
            ++gainRuns_;
            return Gains{*want, ki};
        }
    }
    if (pts.empty()) {
        trouble_ = "no KP at or below the ceiling " + std::to_string(hi) + " tracked";
        phase_ = Phase::Done;
        return std::nullopt;
    }
    // KI is searched at the measured KP closest to the fitted best, or at
    // the best measured while there are too few points for a curve.
    if (fit)
        bestKp_ = *std::min_element(pts.begin(), pts.end(), [&](std::int32_t x, std::int32_t y) {
            return std::abs(std::log(x / fitted)) < std::abs(std::log(y / fitted));
        });
    else
        bestKp_ = *std::min_element(pts.begin(), pts.end(),
                                    [&](std::int32_t x, std::int32_t y) { return sigmaAt(x) < sigmaAt(y); });
    return std::nullopt;
}

std::optional<Gains> AutoSearch::nextIntegral()
{
    if (bestKp_ < 1 || integralRuns_ >= kIntegralRuns) return std::nullopt;
    if (integralRuns_ >= 2 && o_.maxRuns - runs_ < kSearchReserve) return std::nullopt;
    const double ki0 = o_.file.ki > 0 ? o_.file.ki : kFallbackKi;
    const std::int32_t kp = bestKp_;
    auto ask = [&](double ki) -> std::optional<Gains> {
        const Gains g{kp, roundGain(ki)};
        if (find(g)) return std::nullopt;
        ++integralRuns_;
        return g;
    };
    for (double ki : {ki0, ki0 / 2, ki0 * 2})
        if (auto g = ask(ki)) return g;
    // One step further towards the better side.
    std::vector<std::int32_t> kis;
    for (const PairRecord& p : pairs_)
        if (p.gains.kp == kp && tracked(p.gains)) kis.push_back(p.gains.ki);
    if (kis.size() < 2) return std::nullopt;
    std::sort(kis.begin(), kis.end());
    const auto best = *std::min_element(kis.begin(), kis.end(), [&](std::int32_t x, std::int32_t y) {
        return find({kp, x})->sigma().mean < find({kp, y})->sigma().mean;
    });
    if (best == kis.front() && best > 0) return ask(best / o_.stepFactor);
    if (best == kis.back()) return ask(best * o_.stepFactor);
    return std::nullopt;
}

std::optional<Gains> AutoSearch::nextRepeat()
{
    const auto r = ranked();
    // The best first, then the settings' pair as often: whether the change
    // is worth making rests on those two. Then an interval for the
    // runner-up, a second run for a close contender, and with what is left
    // more runs of the best and the settings' pair, whose intervals narrow
    // with every run. The order matters when the budget runs out, and a
    // noisy run may change who is best on the way.
    const PairRecord* file = find(o_.file);
    const bool fileRanked = std::find(r.begin(), r.end(), file) != r.end();
    std::vector<std::pair<const PairRecord*, int>> wanted;
    for (int n = kRepeats; n <= kRepeats + 1 && !r.empty(); ++n) {
        wanted.push_back({r[0], n});
        if (fileRanked) wanted.push_back({file, n});
    }
    if (r.size() > 1) wanted.push_back({r[1], 2});
    // A pair whose one run came within the scatter of the best may be the
    // better of the two: a second run for the two closest.
    for (std::size_t k = 2, taken = 0; k < r.size() && taken < 2; ++k)
        if (r[k]->sigmas.size() == 1 && r[k]->sigma().mean <= r[0]->sigma().mean * kContender) {
            wanted.push_back({r[k], 2});
            ++taken;
        }
    if (r.size() > 1) wanted.push_back({r[1], kRepeats});
    for (int n = kRepeats + 2; n <= kMostRepeats && !r.empty(); ++n) {
        wanted.push_back({r[0], n});
        if (fileRanked) wanted.push_back({file, n});
    }
    for (const auto& [p, n] : wanted)
        if (int(p->sigmas.size()) < n) return p->gains;
    return std::nullopt;
}

Findings AutoSearch::findings() const
{
    Findings f;
    f.ku = ku();
    f.stable = highestStableBelowKu();
    f.ceiling = ceiling();
    const PairRecord* file = find(o_.file);
    f.fileSafe = f.ceiling >= 1 && o_.file.kp <= f.ceiling && (!file || file->unstable == 0);
    if (file && !file->sigmas.empty()) f.fileSigma = file->sigma();
    f.trouble = trouble_;
    auto r = ranked();
    if (r.empty()) {
        if (f.trouble.empty())
            f.trouble = f.ceiling < 1 ? "the search stopped before the loop rang: no safe ceiling is known"
                                      : "no gain pair at or below KP " + std::to_string(f.ceiling) + " tracked";
        return f;
    }
    // The best among the pairs measured three times, when any was: a pair
    // that a run or two favour has not yet been put to the test that
    // brought the others' means up (or down).
    std::vector<const PairRecord*> sure;
    for (const PairRecord* p : r)
        if (int(p->sigmas.size()) >= kRepeats) sure.push_back(p);
    for (const PairRecord* p : r)
        if (int(p->sigmas.size()) < kRepeats && !sure.empty()) sure.push_back(p);
    if (!sure.empty()) r = sure;
    Recommendation rec;
    rec.best = r[0]->gains;
    rec.bestSigma = r[0]->sigma();
    if (r.size() > 1) {
        rec.runnerUp = r[1]->gains;
        rec.runnerUpSigma = r[1]->sigma();
    }
    rec.gains = rec.best;
    rec.sigma = rec.bestSigma;
    // A change that the measurement cannot tell apart is no gain: the
    // settings' sigma within the best's interval. An interval of two runs,
    // t = 12.7 wide, tells nothing apart, so the best needs three.
    if (f.fileSafe && f.fileSigma && f.fileSigma->n >= 2 && rec.bestSigma.n >= kRepeats && !(rec.best == o_.file) &&
        rec.bestSigma.contains(f.fileSigma->mean)) {
        rec.keepFile = true;
        rec.gains = o_.file;
        rec.sigma = *f.fileSigma;
    }
    f.recommendation = rec;
    return f;
}

} // namespace tune
