// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics every figure is made with.

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/sky.h"
#include "analysis/statistics.h"

namespace {

using namespace analysis;

// Each row gives the values with their expected mean, population deviation and sample deviation.
// The sample deviation divides by n - 1, so it is empty for fewer than two values, while the mean
// and the population deviation come out as 0 for no values at all. In the eight-value row the mean
// is 5 and the squared deviations sum to 32, so the population deviation is sqrt(32 / 8) = 2 and
// the sample deviation is sqrt(32 / 7).
TEST(Statistics, PopulationAndSampleDeviationsAreNamedApart)
{
    struct Row {
        std::vector<double> values;
        double mean, population;
        std::optional<double> sample;
    };
    const Row rows[] = {
        {{}, 0, 0, std::nullopt},
        {{3}, 3, 0, std::nullopt},
        {{1, 3}, 2, 1, std::sqrt(2.0)},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 5, 2, std::sqrt(32.0 / 7)},
    };
    for (const Row& r : rows) {
        EXPECT_DOUBLE_EQ(mean(r.values), r.mean);
        EXPECT_DOUBLE_EQ(populationSigma(r.values), r.population);
        // This is an ASSERT rather than an EXPECT, so a disagreement ends the test before the
        // dereference below can touch an empty optional.
        ASSERT_EQ(sampleSigma(r.values).has_value(), r.sample.has_value());
        if (r.sample) {
            EXPECT_DOUBLE_EQ(*sampleSigma(r.values), *r.sample);
        }
    }
}

TEST(Statistics, RunningMomentsAgreeWithTheRecordFarFromZero)
{
    // A tracking error read far from zero: summing squares naively loses
    // every digit of σ here; the running form must not.
    std::vector<double> values;
    RunningMoments m;
    for (int i = 0; i < 1000; ++i) {
        // The values lie 0 to 1.5 above 1e9 in steps of 0.25. Their squares are near 1e18, where
        // adjacent doubles are 128 apart, so a variance near 0.25 cannot survive subtracting the
        // squared mean from the mean square.
        values.push_back(1e9 + (i % 7) * 0.25);
        m.add(values.back());
    }
    EXPECT_EQ(m.count(), 1000);
    // The absolute tolerance of 1e-6 on values near 1e9 asks for about fifteen significant digits.
    EXPECT_NEAR(m.mean(), mean(values), 1e-6);
    EXPECT_NEAR(m.populationSigma(), populationSigma(values), 1e-6);
    // The seven offsets 0 to 6 times 0.25 have a deviation near 0.5, so a collapsed result of 0
    // fails here.
    EXPECT_GT(m.populationSigma(), 0.4);
    // An accumulator that has had nothing added reports a deviation of 0.
    EXPECT_EQ(RunningMoments{}.populationSigma(), 0);
}

// The columns are the constant, x and x² terms of the quadratic. The last point, at x = 3, is
// moved 100 off the curve but given weight 0, so only a fit that honours the weights returns the
// exact coefficients.
TEST(Statistics, LeastSquaresRecoversWeightedCoefficientsAndRefusesDependentColumns)
{
    // y = 2 - x + 0.5 x², with one point off the curve that weighs nothing.
    std::vector<std::vector<double>> columns(3);
    std::vector<double> y, weights;
    for (double x : {-2.0, -1.0, 0.0, 1.0, 2.0, 3.0}) {
        columns[0].push_back(1);
        columns[1].push_back(x);
        columns[2].push_back(x * x);
        y.push_back(2 - x + 0.5 * x * x);
        weights.push_back(1);
    }
    y.back() += 100;
    weights.back() = 0;
    const std::optional<std::vector<double>> k = leastSquares(columns, y, weights);
    ASSERT_TRUE(k);
    EXPECT_NEAR((*k)[0], 2, 1e-9);
    EXPECT_NEAR((*k)[1], -1, 1e-9);
    EXPECT_NEAR((*k)[2], 0.5, 1e-9);

    // Two equal columns make the system singular, and leastSquares then returns an empty optional
    // instead of coefficients.
    columns[2] = columns[1]; // the same column twice
    EXPECT_FALSE(leastSquares(columns, y, weights));
}

TEST(Statistics, FiguresThatCanScaleAreFiniteAndPositive)
{
    const double inf = std::numeric_limits<double>::infinity();
    // A value as small as 1e-300 still counts as finite and positive, while zero, negatives, both
    // infinities and NaN are all refused.
    for (double v : {1e-300, 1.0, 40.0}) EXPECT_TRUE(finitePositive(v)) << v;
    for (double v : {0.0, -1.0, inf, -inf, std::nan("")}) EXPECT_FALSE(finitePositive(v)) << v;
}

// Two steps at 40 steps/s are 0.05 s of motion, and 0.05 s at 15 arcsec per sidereal second is
// 0.75 arcsec. A negative step count keeps its sign.
TEST(Sky, TheTrackingErrorIsStepsAheadOfTheSkyAtFifteenArcsecASiderealSecond)
{
    EXPECT_DOUBLE_EQ(trackingErrorArcsec(2, 40), 0.75);   // two steps ahead at 40 steps/s
    EXPECT_DOUBLE_EQ(trackingErrorArcsec(-2, 40), -0.75); // behind: negative
}

// The half-width is t(0.975, n - 1) · s / sqrt(n). For {0.30, 0.32, 0.28}, s = 0.02 and t = 4.303,
// giving about 0.0497. With fewer than two runs there is no half-width, and identical values give
// a half-width of 0.
TEST(Interval, StudentsTOverTheRuns)
{
    struct Row {
        std::vector<double> values;
        double mean;
        std::optional<double> half;
    };
    // Hand-computed: s the sample deviation (n - 1), t of n - 1 degrees of freedom.
    const Row rows[] = {
        {{}, 0, std::nullopt},
        {{0.31}, 0.31, std::nullopt},
        {{1, 2}, 1.5, 12.706 * std::sqrt(0.5) / std::sqrt(2.0)},
        {{0.30, 0.32, 0.28}, 0.30, 4.303 * 0.02 / std::sqrt(3.0)},
        {{0.2, 0.2, 0.2, 0.2}, 0.2, 0.0},
        {{0.21, 0.25, 0.23, 0.22, 0.24}, 0.23, 2.776 * std::sqrt(0.00025) / std::sqrt(5.0)},
    };
    for (const Row& r : rows) {
        const Interval i = meanInterval(r.values);
        EXPECT_EQ(i.n, int(r.values.size()));
        EXPECT_NEAR(i.mean, r.mean, 1e-12);
        ASSERT_EQ(i.half.has_value(), r.half.has_value());
        if (r.half) {
            EXPECT_NEAR(*i.half, *r.half, 1e-9);
        }
    }
    // The t values at 1 and 30 degrees of freedom match the table exactly, while those at 60 and
    // 1000 are checked against the limit of about 1.96 within a tolerance.
    EXPECT_DOUBLE_EQ(studentT975(1), 12.706);
    EXPECT_DOUBLE_EQ(studentT975(30), 2.042);
    EXPECT_NEAR(studentT975(60), 2.000, 0.002);
    EXPECT_NEAR(studentT975(1000), 1.962, 0.001);
    // The interval for these three runs is about 0.2503 to 0.3497, so 0.33 lies inside it and 0.36
    // outside.
    EXPECT_TRUE(meanInterval(std::vector<double>{0.30, 0.32, 0.28}).contains(0.33));
    EXPECT_FALSE(meanInterval(std::vector<double>{0.30, 0.32, 0.28}).contains(0.36));
    EXPECT_FALSE(meanInterval(std::vector<double>{0.30}).contains(0.30)); // one run: no interval
}

} // namespace
