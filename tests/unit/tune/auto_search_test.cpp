// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic search over scripted mounts: where they ring, how their
// sigma depends on the gains, and how much a run scatters are known, so what
// the search finds can be held against the truth.

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tuning/auto_search.h"

namespace {

using namespace tune;

// sigma(KP, KI) = base × (1 + curve ln²(KP / bestKp)) × (1 + 0.2 ln²(KI / bestKi)),
// each run scattered by `noise` (relative); the loop rings from KP `ku` on,
// and from `kuHighKi` on when KI is above 40.
struct Mount {
    const char* name;
    double ku;
    double bestKp;
    double bestKi = 20;
    double base = 0.2;
    double curve = 0.15;
    double noise = 0;
    double kuHighKi = 1e9;
    unsigned seed = 1;

    double sigma(Gains g) const
    {
        const double lp = std::log(std::max(g.kp, 1) / bestKp);
        const double li = std::log(std::max(g.ki, 1) / bestKi);
        return base * (1 + curve * lp * lp) * (1 + 0.2 * li * li);
    }
    bool rings(Gains g) const { return g.kp >= ku || (g.ki > 40 && g.kp >= kuHighKi); }
};

struct Drive {
    std::vector<Gains> asked;
    std::vector<Phase> phases; // in which each was asked
    Findings found;
    int runs = 0;
};

Drive drive(const Mount& m, AutoOptions o, std::vector<Outcome> script = {})
{
    AutoSearch s(o);
    std::mt19937 rng(m.seed);
    std::normal_distribution<double> scatter(0, 1);
    Drive d;
    while (const auto g = s.next()) {
        d.asked.push_back(*g);
        d.phases.push_back(s.phase());
        RunResult r;
        r.gains = *g;
        const std::size_t k = d.asked.size() - 1;
        if (k < script.size() && script[k] != Outcome::Done) {
            r.outcome = script[k];
        } else if (m.rings(*g)) {
            r.outcome = Outcome::Unstable;
        } else {
            r.outcome = Outcome::Done;
            r.stats.n = 88;
            r.stats.sigma = m.sigma(*g) * (1 + m.noise * scatter(rng));
        }
        s.record(r);
        if (d.asked.size() > 1000) break; // a search that never ends fails below
    }
    d.found = s.findings();
    d.runs = s.runs();
    return d;
}

// "7/20 14/20 28/20 ..." for failure messages.
std::string trail(const Drive& d)
{
    std::string t;
    for (std::size_t k = 0; k < d.asked.size(); ++k)
        t += std::to_string(d.asked[k].kp) + "/" + std::to_string(d.asked[k].ki) + "(" +
             std::to_string(int(d.phases[k])) + ") ";
    return t;
}

// The best true sigma a fine grid finds at or below `ceiling`, KI from a
// quarter to four times the settings'.
double bestSigmaAtOrBelow(const Mount& m, int ceiling, int fileKi)
{
    double best = 1e9;
    for (int kp = 1; kp <= ceiling; ++kp)
        for (int ki = std::max(1, fileKi / 4); ki <= fileKi * 4; ++ki)
            if (!m.rings({kp, ki})) best = std::min(best, m.sigma({kp, ki}));
    return best;
}

TEST(AutoSearch, FindsWhereEachMountRingsAndTheBestSafeGainsWithinItsBudget)
{
    const Mount mounts[] = {
        {"stiff: best at the ceiling, as on the default mount", 52, 200},
        {"soft: rings early", 14, 4, 20, 0.4},
        {"optimum well inside the margin", 150, 20, 20, 0.25, 0.3},
        {"with 10 % scatter per run", 52, 200, 20, 0.2, 0.15, 0.10, 1e9, 7},
        {"scatter, optimum inside", 120, 25, 30, 0.3, 0.3, 0.10, 1e9, 3},
        {"a cliff: fine up to just below where it rings", 60, 58, 20, 0.2, 0.02},
        {"a high KI rings sooner", 80, 200, 40, 0.2, 0.15, 0, 30},
    };
    for (const Mount& m : mounts) {
        SCOPED_TRACE(m.name);
        AutoOptions o;
        o.file = {7, 20};
        const Drive d = drive(m, o);
        SCOPED_TRACE(trail(d));
        EXPECT_LE(d.runs, o.maxRuns);
        EXPECT_EQ(int(d.asked.size()), d.runs);

        // Ku within one step: the lowest KP that rang, and a step below it tracked.
        ASSERT_TRUE(d.found.ku);
        EXPECT_GE(*d.found.ku, m.ku);
        EXPECT_LT(*d.found.ku, m.ku * o.stepFactor);
        ASSERT_TRUE(d.found.stable);
        EXPECT_LT(*d.found.stable, m.ku);
        EXPECT_EQ(d.found.ceiling, int(std::floor(o.margin * *d.found.ku)));

        // Nothing above margin × Ku once Ku is known.
        for (std::size_t k = 0; k < d.asked.size(); ++k)
            if (d.phases[k] != Phase::Ceiling) {
                EXPECT_LE(d.asked[k].kp, d.found.ceiling) << k;
            }
        ASSERT_TRUE(d.found.recommendation) << d.found.trouble;
        const Recommendation& r = *d.found.recommendation;
        EXPECT_LE(r.gains.kp, o.margin * *d.found.ku);

        // Within 10 % of the best that the margin allows, and sure of it.
        const double best = bestSigmaAtOrBelow(m, int(std::floor(o.margin * m.ku)), o.file.ki);
        EXPECT_LE(m.sigma(r.gains), 1.1 * best) << r.gains.kp << " " << r.gains.ki;
        EXPECT_GE(r.bestSigma.n, 3);
        ASSERT_TRUE(r.runnerUp);
        EXPECT_GE(r.runnerUpSigma.n, 2);
        EXPECT_TRUE(r.bestSigma.half);
    }
}

TEST(AutoSearch, HoldsUpUnderTheScatterOfRealRuns)
{
    // Shaped and scattered as measured on the simulated mounts: a run's
    // sigma scatters by about 12 % on the default and the stiff mount, 5 % on
    // the observatory and the portable one. Over many seeds, what is
    // recommended stays within 10 % of the best safe sigma in at least five
    // seeds of six, and never above the margin. (Where it misses, it keeps
    // the settings' gains: with 12 % scatter their sigma, 27 % above the
    // best's, can fall within the best's interval of three or four runs.)
    const Mount shapes[] = {
        {"best at the ceiling (the default mount)", 56, 200, 10, 0.2, 0.04, 0.12},
        {"best inside (the observatory mount)", 33, 14, 10, 0.09, 0.15, 0.05},
        {"flat (the stiff mount)", 17, 8, 10, 0.08, 0.05, 0.12},
        {"best near the ceiling, far from the settings (the portable mount)", 94, 60, 20, 0.45, 0.1, 0.05},
    };
    for (const Mount& shape : shapes) {
        int within = 0, seeds = 0;
        for (unsigned seed = 1; seed <= 60; ++seed, ++seeds) {
            Mount m = shape;
            m.seed = seed;
            AutoOptions o;
            o.file = {7, 20};
            const Drive d = drive(m, o);
            ASSERT_TRUE(d.found.recommendation) << shape.name << " " << seed;
            EXPECT_LE(d.found.recommendation->gains.kp, d.found.ceiling);
            const double best = bestSigmaAtOrBelow(m, int(std::floor(o.margin * m.ku)), o.file.ki);
            within += m.sigma(d.found.recommendation->gains) <= 1.1 * best;
        }
        EXPECT_GE(within, seeds * 5 / 6) << shape.name;
    }
}

TEST(AutoSearch, KeepsTheSettingsGainsWhenTheBestCannotBeToldApartFromThem)
{
    // Flat near the settings' KP 7: a few per cent between KP 5 and 10, with
    // 10 % scatter per run.
    Mount flat{"flat", 30, 7, 20, 0.3, 0.02, 0.10, 1e9, 5};
    AutoOptions o;
    o.file = {7, 20};
    const Drive d = drive(flat, o);
    ASSERT_TRUE(d.found.recommendation) << d.found.trouble;
    const Recommendation& r = *d.found.recommendation;
    ASSERT_TRUE(d.found.fileSigma);
    EXPECT_GE(d.found.fileSigma->n, 2);
    EXPECT_TRUE(d.found.fileSafe);
    if (r.best == o.file) {
        EXPECT_FALSE(r.keepFile);
    } else {
        EXPECT_TRUE(r.keepFile);
        EXPECT_TRUE(r.bestSigma.contains(d.found.fileSigma->mean));
    }
    EXPECT_EQ(r.gains, o.file);

    // A clear gain is no reason to keep them: the same mount, steep.
    Mount steep = flat;
    steep.bestKp = 14;
    steep.curve = 1;
    const Drive s = drive(steep, o);
    ASSERT_TRUE(s.found.recommendation);
    EXPECT_FALSE(s.found.recommendation->keepFile);
    EXPECT_LE(steep.sigma(s.found.recommendation->gains), 1.1 * steep.sigma({14, 20}));

    // Settings above the margin are never kept, however well they track.
    AutoOptions hot;
    hot.file = {20, 20};
    const Drive h = drive(flat, hot);
    EXPECT_FALSE(h.found.fileSafe);
    ASSERT_TRUE(h.found.recommendation);
    EXPECT_FALSE(h.found.recommendation->keepFile);
    EXPECT_LE(h.found.recommendation->gains.kp, h.found.ceiling);
    EXPECT_LT(h.found.ceiling, 20);
}

TEST(AutoSearch, ALoopThatNeverRingsBelowTheMaximumIsKeptToItsMargin)
{
    const Mount never{"never rings", 1e6, 1000};
    AutoOptions o;
    o.file = {7, 20};
    o.kpMax = 100;
    const Drive d = drive(never, o);
    EXPECT_FALSE(d.found.ku);
    for (const Gains& g : d.asked) EXPECT_LE(g.kp, 100);
    EXPECT_EQ(std::count_if(d.asked.begin(), d.asked.end(), [](const Gains& g) { return g.kp == 100; }), 1);
    EXPECT_EQ(d.found.ceiling, 50);
    ASSERT_TRUE(d.found.recommendation);
    EXPECT_EQ(d.found.recommendation->gains.kp, 50);
    EXPECT_LE(d.runs, o.maxRuns);
}

TEST(AutoSearch, SettingsThatRingStepDownAndALoopThatRingsAtKpOneIsTold)
{
    AutoOptions o;
    o.file = {60, 20};
    const Mount soft{"soft", 14, 4, 20, 0.4};
    const Drive d = drive(soft, o);
    ASSERT_GE(d.asked.size(), 3u);
    EXPECT_EQ(d.asked[0].kp, 60);
    EXPECT_EQ(d.asked[1].kp, 30);
    EXPECT_EQ(d.asked[2].kp, 15);
    ASSERT_TRUE(d.found.ku);
    EXPECT_GE(*d.found.ku, 14);
    EXPECT_LT(*d.found.ku, 28);
    ASSERT_TRUE(d.found.recommendation);
    EXPECT_LE(d.found.recommendation->gains.kp, 7);

    const Mount wild{"rings at any gain", 1, 1};
    const Drive w = drive(wild, o);
    EXPECT_FALSE(w.found.recommendation);
    EXPECT_EQ(w.found.trouble, "the loop rings even at KP 1");
    EXPECT_LE(w.runs, 7); // 60, 30, 15, 8, 4, 2, 1
}

TEST(AutoSearch, BudgetsSilenceAndAnEarlyStop)
{
    const Mount m{"stiff", 52, 200};
    AutoOptions o;
    o.file = {7, 20};
    for (int budget : {1, 4, 6, 9, 12}) {
        SCOPED_TRACE(budget);
        o.maxRuns = budget;
        const Drive d = drive(m, o);
        EXPECT_EQ(d.runs, budget);
        // Before the loop has rung nothing is safe to recommend.
        if (!d.found.ku) {
            EXPECT_FALSE(d.found.recommendation);
            EXPECT_EQ(d.found.trouble, "the search stopped before the loop rang: no safe ceiling is known");
        } else {
            ASSERT_TRUE(d.found.recommendation);
            EXPECT_LE(d.found.recommendation->gains.kp, d.found.ceiling);
        }
    }

    // A run without an answer is run again once; two in a row end the search.
    o.maxRuns = 16;
    const Drive once = drive(m, o, {Outcome::NoReply});
    ASSERT_GE(once.asked.size(), 2u);
    EXPECT_EQ(once.asked[0], once.asked[1]);
    EXPECT_TRUE(once.found.recommendation);
    const Drive twice = drive(m, o, {Outcome::Done, Outcome::NoReply, Outcome::NoReply});
    SCOPED_TRACE(trail(twice));
    EXPECT_EQ(twice.runs, 3);
    EXPECT_EQ(twice.found.trouble, "the controller did not answer twice in a row");

    // A halt counts as ringing: that gain did not track.
    const Drive halted = drive(m, o, {Outcome::Done, Outcome::Halted});
    ASSERT_TRUE(halted.found.ku);
    EXPECT_EQ(*halted.found.ku, 14);

    // Stopped from outside: what was measured stands, nothing more is asked.
    AutoSearch s(o);
    for (int i = 0; i < 5; ++i) {
        const auto g = s.next();
        ASSERT_TRUE(g);
        RunResult r;
        r.gains = *g;
        r.outcome = m.rings(*g) ? Outcome::Unstable : Outcome::Done;
        r.stats.n = 88;
        r.stats.sigma = m.sigma(*g);
        s.record(r);
    }
    s.stop();
    EXPECT_FALSE(s.next());
    ASSERT_TRUE(s.findings().recommendation);
    EXPECT_EQ(s.findings().recommendation->gains.kp, 28); // the ceiling, measured on the way up

    // A result for gains that were not asked for changes nothing.
    AutoSearch t(o);
    RunResult stray;
    stray.gains = {99, 99};
    t.record(stray);
    EXPECT_EQ(t.runs(), 0);
}

} // namespace
