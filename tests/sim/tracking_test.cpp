// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's tracking test, replayed against the DC model on fixed seeds: the
// statistics of the tracking error must be small with the default gains and
// grow with gains too soft or too hard.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim_session.h"

namespace {

using simtest::Activation;
using simtest::runTrackingTest;
using simtest::TrackingStats;

TEST(TrackingTest, DefaultGainsGiveAFewTenthsOfAnArcsecond)
{
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        const auto st = runTrackingTest(Activation{}, seed);
        SCOPED_TRACE("seed " + std::to_string(seed));
        // About 9.5 s of samples at 8 per second.
        EXPECT_GT(st.count, 70);
        EXPECT_EQ(st.lastState, 'T');
        EXPECT_LT(std::abs(st.mean), 0.1) << "the integral holds the motor on the sky";
        EXPECT_GE(st.sd, 0.2);
        EXPECT_LE(st.sd, 0.5);
    }
}

// Too soft a loop lets the loads push the motor about; too hard a one meets
// the cycle's delay and the drive train's compliance and rings (or trips).
TEST(TrackingTest, ProportionalGainHasAnOptimumBetweenSoftAndHard)
{
    const int grid[] = {1, 3, 7, 15, 40, 120};
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<TrackingStats> runs;
        for (const int kp : grid) {
            Activation a;
            a.kp = kp;
            runs.push_back(runTrackingTest(a, seed));
        }
        std::size_t best = 0;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            if (runs[i].sd < runs[best].sd) best = i;
        }
        std::string table;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            table += " KP " + std::to_string(grid[i]) + ": " + std::to_string(runs[i].sd) + runs[i].lastState;
        }
        SCOPED_TRACE(table);
        const double least = runs[best].sd;
        EXPECT_GE(grid[best], 3);
        EXPECT_LE(grid[best], 40);
        EXPECT_GE(runs.front().sd, 2.5 * least) << "a soft gain is clearly worse";
        EXPECT_TRUE(runs.back().sd >= 2.5 * least || runs.back().lastState == 'E') << "a hard gain rings or trips";
    }
}

TEST(TrackingTest, IntegralGainRemovesTheOffsetAndTooMuchOfItRings)
{
    struct Case {
        const char* name;
        int kp;
        int ki;
        double sdOverDefault;     // sigma at least this many times the default's (0: no bound)
        double meanLow, meanHigh; // arcsec
    };
    const Case cases[] = {
        {"no integral: the motor lags the sky", 7, 0, 0, -1.0, -0.15},
        {"default", 7, 20, 0, -0.1, 0.1},
        {"huge integral gain", 7, 2000, 4, -100, 100},
        {"no proportional gain", 0, 20, 4, -100, 100},
    };
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const double good = runTrackingTest(Activation{}, seed).sd;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Activation a;
            a.kp = c.kp;
            a.ki = c.ki;
            const auto st = runTrackingTest(a, seed);
            EXPECT_GE(st.sd, c.sdOverDefault * good);
            EXPECT_GE(st.mean, c.meanLow);
            EXPECT_LE(st.mean, c.meanHigh);
        }
    }
}

} // namespace
