// SPDX-License-Identifier: GPL-3.0-or-later
// The tuning engine against the simulated bridge on a virtual clock: whole
// searches on every mount in seconds of CPU, and stops at any moment.

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "auto_report.h"
#include "tuning/auto_search.h"
#include "bridge.h"
#include "tuning/engine.h"
#include "mount.h"
#include "settings/record.h"
#include "virtual_tuner.h"

namespace {

// Every search and grid here talks to this address; the absent-controller test builds a bridge
// with only controller 2, so nothing answers at it there.
constexpr char kAddress = 'A'; // controller 1

// Holds what one search leaves for the assertions: the plan's findings, pairs and run count, the
// virtual seconds driveVirtually returned, the engine's trouble and every body the line sent, in
// order.
struct Search {
    tune::Findings findings;
    std::vector<tune::PairRecord> pairs;
    int runs = 0;
    double seconds = 0;
    tune::Trouble trouble = tune::Trouble::None;
    std::vector<std::string> sent;
    // Points into bridge_, which the next search() call re-emplaces, so a Search's controller must
    // be read before another search starts.
    const qvnsim::Controller* controller = nullptr; // valid while the bridge lives
};

// The KP of every "&p" body sent, in order.
std::vector<int> kpSent(const std::vector<std::string>& bodies)
{
    // Each KP is found by scanning for bodies of the form <address>&p and reading the number that
    // follows, so the result follows the order of the sent bodies.
    std::vector<int> out;
    for (const std::string& b : bodies) {
        // Bodies shorter than three characters, or whose second and third characters are not "&p",
        // are skipped.
        if (b.size() < 3 || b[1] != '&' || b[2] != 'p') continue;
        int v = 0;
        // from_chars reads only the leading digits after "&p", e.g. 15 from a body starting
        // "A&p15"; when no digit follows, v stays 0 and 0 is still recorded.
        std::from_chars(b.data() + 3, b.data() + b.size(), v);
        out.push_back(v);
    }
    return out;
}

// Keeps the bridge in an optional so each search() builds a fresh one for its mount and seed, and
// the controller a Search points to outlives search() until the next call.
class TuningEngine : public ::testing::Test {
protected:
    // The automatic search of controller A on `mount`, stopped when `stopAt`
    // (virtual seconds from the start) has passed.
    Search search(const qvnsim::Mount& mount, std::uint64_t seed, std::optional<double> stopAt = {},
                  tune::Leave leave = tune::Leave::Released)
    {
        // One controller, number 1, on the given mount and seed; emplace destroys any bridge from
        // an earlier search first.
        qvnsim::Options o;
        o.controllers = {1};
        o.mounts = {mount};
        o.seed = seed;
        bridge_.emplace(o, 0);
        VirtualLine line(*bridge_);
        const settings::TMYSETTINGS rec = settingsForMount(mount);
        const tune::Options cli;
        // The plan is built from default command-line options and the mount settings' KP and KI
        // pair.
        tune::AutoSearch plan(tune::autoOptions(cli, {rec.setting_KP, rec.setting_KI}));
        tune::EngineSetup setup;
        setup.address = kAddress;
        setup.settings = rec;
        // Bounds and time budget come from the same default options; maxMinutes becomes seconds,
        // which the whole-search test checks s.seconds against.
        setup.bounds = {cli.maxDeviation, cli.maxSigma};
        setup.maxSeconds = cli.maxMinutes * 60;
        setup.leave = leave;
        // For any leave other than Released, the controller is activated and set tracking here
        // first, each command followed by its own pause, and the engine is told not to activate
        // again.
        if (leave != tune::Leave::Released) {
            // The window's case: active and tracking before the search.
            for (const analysis::Command& c : tune::activateAndTrackCommands(rec, kAddress))
                line.send(c.body, c.pauseMs);
            // Lets virtual time pass after the last command before the engine takes over.
            line.wait(1);
            setup.activate = false;
        }
        tune::TuningEngine engine(setup, plan);
        Search s;
        // The callback is asked at each step and answers true once virtual time reaches stopAt;
        // with no stopAt it never does, so the search runs to its own end.
        s.seconds = driveVirtually(engine, line, kAddress, rec.setting_reqFreqIdx,
                                   [&](const tune::EngineStep&, double now) { return stopAt && now >= *stopAt; });
        // Results are read only after driving ends; the controller pointer stays valid only while
        // bridge_ holds this bridge.
        s.findings = plan.findings();
        s.pairs = plan.pairs();
        s.runs = plan.runs();
        s.trouble = engine.trouble();
        s.sent = line.sent();
        s.controller = bridge_->controller(1);
        return s;
    }

    std::optional<qvnsim::Bridge> bridge_;
};

TEST_F(TuningEngine, AWholeSearchOnEveryMountRecommendsSafeGainsWithinItsBudget)
{
    // Seed 7 on each preset mount; the recommendation must sit at or below the ceiling and the
    // search within its run and minute budgets.
    for (const qvnsim::Mount& m : qvnsim::presets()) {
        SCOPED_TRACE(m.name);
        const Search s = search(m, 7);
        const tune::Options cli;
        ASSERT_TRUE(s.findings.recommendation) << s.findings.trouble;
        ASSERT_TRUE(s.findings.ku) << "the search finds where the loop rings";
        EXPECT_LE(s.runs, cli.maxRuns);
        EXPECT_LE(s.seconds, cli.maxMinutes * 60);
        const tune::Gains chosen = s.findings.recommendation->gains;
        EXPECT_LE(chosen.kp, s.findings.ceiling);
        // The 0.5 allows for the ceiling being margin times Ku rounded to the nearest whole KP:
        // e.g. with margin 0.5 and Ku 15 the product is 7.5, so a ceiling of 8 still passes.
        EXPECT_LE(double(s.findings.ceiling), cli.margin * *s.findings.ku + 0.5);
        // Above the ceiling only the probe for Ku, at the settings' KI.
        const settings::TMYSETTINGS rec = settingsForMount(m);
        // Only pairs above the ceiling are checked, and each must keep the settings' KI; pairs at
        // or below it may carry any KI.
        for (const tune::PairRecord& p : s.pairs) {
            if (p.gains.kp > s.findings.ceiling) {
                EXPECT_EQ(p.gains.ki, rec.setting_KI) << p.gains.kp;
            }
        }
        // Released at the end with the settings' gains.
        ASSERT_NE(s.controller, nullptr);
        // After a Released search the controller holds the settings' gains again and is released.
        EXPECT_EQ(s.controller->params().kp, rec.setting_KP);
        EXPECT_EQ(s.controller->params().ki, rec.setting_KI);
        EXPECT_EQ(s.controller->mode(), qvnsim::Mode::Released);
    }
}

TEST_F(TuningEngine, TheSameSeedGivesTheSameSearch)
{
    // Two searches with seed 3 on the first preset must send identical bodies, pick the same gains
    // and end at the same virtual second.
    const qvnsim::Mount& m = qvnsim::presets().front();
    const Search a = search(m, 3), b = search(m, 3);
    EXPECT_EQ(a.sent, b.sent);
    ASSERT_TRUE(a.findings.recommendation && b.findings.recommendation);
    EXPECT_EQ(a.findings.recommendation->gains, b.findings.recommendation->gains);
    EXPECT_DOUBLE_EQ(a.seconds, b.seconds);
}

TEST_F(TuningEngine, AStopAtAnyMomentLeavesTheControllerAsItWasWithTheGainsThatTracked)
{
    const qvnsim::Mount& m = qvnsim::presets().front();
    const settings::TMYSETTINGS rec = settingsForMount(m);
    struct Row {
        double at;
        tune::Leave leave;
        qvnsim::Mode mode;
    };
    // During activation, settling, a test, a ringing run's calming, later runs.
    const Row rows[] = {
        {0.5, tune::Leave::Released, qvnsim::Mode::Released}, {3, tune::Leave::Released, qvnsim::Mode::Released},
        {12, tune::Leave::Released, qvnsim::Mode::Released},  {47, tune::Leave::Tracking, qvnsim::Mode::Tracking},
        {75, tune::Leave::Tracking, qvnsim::Mode::Tracking},  {101, tune::Leave::Stopped, qvnsim::Mode::Locked},
        {150, tune::Leave::Tracking, qvnsim::Mode::Tracking},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        const Search s = search(m, 5, r.at, r.leave);
        // Trouble must be Stopped, and driving must end within 5 virtual seconds of the requested
        // stop.
        EXPECT_EQ(s.trouble, tune::Trouble::Stopped);
        EXPECT_LT(s.seconds, r.at + 5) << "the stop comes within a tick and its commands";
        ASSERT_NE(s.controller, nullptr);
        // Gains and acceleration must be the settings' values whatever phase was interrupted.
        EXPECT_EQ(s.controller->params().kp, rec.setting_KP);
        EXPECT_EQ(s.controller->params().ki, rec.setting_KI);
        EXPECT_EQ(s.controller->params().accel, rec.setting_accel) << "a test's acceleration is put back";
        // Stopping takes the controller through "stopping" to locked.
        bridge_->advance(s.seconds + 30);
        // The bridge is first advanced to 30 s past the search's end, so a Stopped leave has time
        // to reach Locked before the mode is read.
        EXPECT_EQ(s.controller->mode(), r.mode);
        // Nothing after the stop raised KP again.
        const std::vector<int> kp = kpSent(s.sent);
        ASSERT_FALSE(kp.empty());
        EXPECT_EQ(kp.back(), rec.setting_KP);
    }
}

TEST_F(TuningEngine, AGridRunsEachPairInOrderAndCountsItsRuns)
{
    const qvnsim::Mount& m = qvnsim::presets().front();
    qvnsim::Options o;
    o.controllers = {1};
    o.mounts = {m};
    qvnsim::Bridge bridge(o, 0);
    VirtualLine line(bridge);
    const settings::TMYSETTINGS rec = settingsForMount(m);
    // Pairs (5,20) and (10,20) at two runs each, so four runs are expected in the order (5,1),
    // (5,2), (10,1), (10,2).
    tune::GridPlan plan({{5, 20}, {10, 20}}, 2);
    tune::EngineSetup setup;
    setup.settings = rec;
    tune::TuningEngine engine(setup, plan);
    std::vector<tune::RunResult> runs;
    bool activated = false;
    // The callback never asks to stop; it notes whether activation happened and collects each
    // ended run.
    driveVirtually(engine, line, kAddress, rec.setting_reqFreqIdx, [&](const tune::EngineStep& step, double) {
        activated = activated || step.activated;
        if (step.ended) runs.push_back(*step.ended);
        return false;
    });
    EXPECT_TRUE(activated);
    ASSERT_EQ(runs.size(), 4u);
    const std::vector<std::pair<int, int>> want = {{5, 1}, {5, 2}, {10, 1}, {10, 2}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].gains.kp, want[i].first) << i;
        EXPECT_EQ(runs[i].run, want[i].second) << i;
        EXPECT_EQ(runs[i].outcome, tune::Outcome::Done) << i;
        EXPECT_GT(runs[i].stats.n, 0) << i;
    }
    EXPECT_EQ(engine.trouble(), tune::Trouble::None);
}

TEST_F(TuningEngine, AControllerThatIsNotThereEndsTheSearchWithoutARun)
{
    qvnsim::Options o;
    o.controllers = {2}; // nobody answers at A
    qvnsim::Bridge bridge(o, 0);
    VirtualLine line(bridge);
    tune::GridPlan plan({{5, 20}}, 1);
    tune::EngineSetup setup;
    setup.settings = settings::defaultSettings();
    tune::TuningEngine engine(setup, plan);
    // No status comes back from A, so the engine must give up with NoTrackAfterActivation in under
    // 10 virtual seconds.
    const double took = driveVirtually(engine, line, kAddress, setup.settings.setting_reqFreqIdx);
    EXPECT_EQ(engine.trouble(), tune::Trouble::NoTrackAfterActivation);
    EXPECT_LT(took, 10);
    // It was told to stop and release all the same.
    ASSERT_GE(line.sent().size(), 3u);
    // Even without a run, the last body sent must be the release "A&Z".
    EXPECT_EQ(line.sent().back(), std::string("A&Z"));
}

} // namespace
