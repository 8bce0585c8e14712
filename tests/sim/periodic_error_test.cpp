// SPDX-License-Identifier: GPL-3.0-or-later
// Long tracking records of the simulated mount on the virtual clock, polled as
// the tool polls, through the spectrum: the belt's and the cogging's loads are
// found at the periods the mount implies and named after them; the default
// mount's loop leaves nothing but noise.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/spectrum.h"
#include "mount.h"
#include "sim_session.h"

namespace {

using analysis::PeriodicComponent;
using analysis::TrackingSpectrum;
using qvnsim::Mount;

// Tracks in the sidereal system at the mount's own sidereal speed, then polls
// the encoder every 100 ms (a few ms early or late, one reply in fifty lost).
TrackingSpectrum recordAndAnalyse(const Mount& mount, int kp, int ki, double seconds, std::uint64_t seed)
{
    qvnsim::Options options;
    options.controllers = {1};
    options.seed = seed;
    options.mounts = {mount};
    simtest::Session s(options);
    simtest::Activation a;
    a.kp = kp;
    a.ki = ki;
    a.refSystem = 1;
    a.siderealSpeed = int(std::lround(mount.siderealCountsPerSecond() * 1000));
    a.guideSpeed = a.siderealSpeed;
    s.activate('A', a);
    s.send("A&t0", 0.15);
    s.send("A&T", 0.1);
    s.wait(3);

    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.003, 0.003), lost(0, 1);
    std::vector<analysis::RecordSample> samples;
    for (const double end = s.now + seconds; s.now < end;) {
        const simtest::Status st = s.status('A', true);
        EXPECT_EQ(st.state, 'T');
        if (lost(rng) >= 0.02) samples.push_back({std::int32_t(st.sidereal), std::int32_t(st.position)});
        s.wait(0.1 + jitter(rng));
    }
    const double sidSpeed = a.siderealSpeed / 1000.0;
    TrackingSpectrum r = analysis::analyseTracking(samples, sidSpeed);
    // The drive train as a mount file gives it.
    analysis::DriveTrain train;
    train.wormTeeth = mount.wormTeeth;
    train.beltTeeth = mount.beltTeeth;
    train.cogsPerTurn = mount.cogsPerTurn;
    train.countsPerMotorTurn = 4 * mount.encoderLines;
    train.sidSpeed = sidSpeed;
    analysis::nameComponents(r, train);
    return r;
}

std::string listed(const TrackingSpectrum& r)
{
    std::string text = analysis::spectrumSummary(r) + "\n";
    for (const std::string& line : analysis::componentTable(r)) text += line + "\n";
    return text;
}

Mount fromFile(const std::string& text)
{
    const qvnsim::MountResult m = qvnsim::parseMount(text, "test.mount");
    EXPECT_TRUE(m.mount) << m.error;
    return m.mount.value_or(Mount{});
}

TEST(PeriodicError, TheBeltAndTheCoggingAreFoundAtTheMountsPeriodsAndNamed)
{
    struct Case {
        const char* name;
        Mount mount;
        int kp, ki;
    };
    Mount portable = *qvnsim::preset("portable");
    portable.loadBelt = 0.3e-3;
    portable.loadCogging = 0.4e-3;
    const Case cases[] = {
        {"the default mount with twenty times its loads", fromFile("load_belt = 1.0e-3\nload_cogging = 1.5e-3\n"), 7,
         20},
        {"ten times its loads under a soft integral", fromFile("load_belt = 0.2e-3\nload_cogging = 0.5e-3\n"), 2, 5},
        {"the portable mount (180 teeth, 60 belt teeth, 12 cogs) with strong loads", portable, 7, 20},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const TrackingSpectrum r = recordAndAnalyse(c.mount, c.kp, c.ki, 150, seed);
            SCOPED_TRACE(listed(r));
            ASSERT_EQ(r.problem, "");
            EXPECT_TRUE(r.named);
            // The loads' periods in the simulator: counts of a belt tooth and
            // of a cog at the sidereal speed.
            const double sidSpeed = r.sidSpeed;
            const struct {
                const char* name;
                double periodS;
            } loads[] = {{"belt tooth", c.mount.countsPerBeltTooth() / sidSpeed},
                         {"cogging", c.mount.countsPerCog() / sidSpeed}};
            for (const auto& load : loads) {
                int found = 0;
                for (const PeriodicComponent& p : r.components) {
                    if (p.name != load.name) continue;
                    ++found;
                    EXPECT_NEAR(p.periodS, load.periodS, 0.01 * load.periodS) << load.name;
                    EXPECT_GE(p.amplitude, analysis::kSpectrumDetection * p.noiseFloor);
                }
                EXPECT_EQ(found, 1) << load.name;
            }
        }
    }
}

// Five minutes on the default mount with the default gains: the loop rejects
// its belt and cogging loads, and what is left is quantization and wind.
TEST(PeriodicError, TheDefaultMountLeavesOnlyNoise)
{
    for (std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TrackingSpectrum r = recordAndAnalyse(Mount{}, 7, 20, 300, seed);
        SCOPED_TRACE(listed(r));
        ASSERT_EQ(r.problem, "");
        EXPECT_TRUE(r.noneAboveNoise);
        EXPECT_TRUE(r.components.empty());
        EXPECT_LT(std::abs(r.driftArcsecPerMin), 0.05);
        EXPECT_GT(r.detrended.sigma, 0.2);
        EXPECT_LT(r.detrended.sigma, 0.5);
    }
}

} // namespace
