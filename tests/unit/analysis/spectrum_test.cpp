// SPDX-License-Identifier: GPL-3.0-or-later
// A tracking record's spectrum against synthetic records whose sines, drift
// and noise are known, sampled as the poll samples (jitter, lost replies, a
// clock and an encoder read as whole counts); the drive train's periods and
// names; the texts.

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/spectrum.h"
#include "analysis/spectrum_chart.h"

namespace {

using namespace analysis;

constexpr double kTwoPi = 2 * std::numbers::pi;

// One term of the synthetic error, used as amplitude × sin(2π t / period + phase): period in
// seconds, amplitude in arcseconds, phase in radians.
struct Sine {
    double periodS = 0, amplitude = 0, phase = 0;
};

// A mount tracking with a known error, polled as the tool polls it.
struct Synthetic {
    // Fifteen arcseconds per sidereal second over 40 counts/s gives 0.375 arcsec per count; every
    // count-to-arcsec conversion here divides or multiplies by 15 / sidSpeed.
    double sidSpeed = 40; // counts/s: 0.375 arcsec a count
    double seconds = 600;
    double pollS = 0.1;
    double jitterS = 0.01;   // each poll early or late by up to this
    double dropShare = 0.02; // replies lost
    double driftPerMin = 0;  // arcsec
    double noise = 0.2;      // arcsec, white: enough to dither the whole counts
    std::vector<Sine> sines;
    unsigned seed = 1;
};

// The error in arcseconds at time t. It adds a linear drift (driftPerMin / 60 × t), the noise
// value passed in, and each sine.
double trueError(const Synthetic& c, double t, double noise)
{
    double e = c.driftPerMin / 60 * t + noise;
    for (const Sine& s : c.sines) e += s.amplitude * std::sin(kTwoPi * t / s.periodS + s.phase);
    return e;
}

// The controller reads its clock and its encoder at the same instant, each as
// a whole count. The motor's set point moves on with the clock's counts, so
// the steps the encoder is ahead of the clock are the error at the clock's
// count, rounded to a whole count.
std::vector<RecordSample> record(const Synthetic& c)
{
    // A fixed seed makes every record the same on each run, so a failing case repeats exactly.
    std::mt19937_64 rng(c.seed);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<RecordSample> out;
    const std::int32_t start = 5000; // counts at the first poll
    // Poll k is due at k × pollS while that is below the length. Ten minutes at 0.1 s gives 6000
    // polls before any are lost.
    for (long k = 0; double(k) * c.pollS < c.seconds; ++k) {
        // The noise is drawn for every poll, lost or kept.
        const double noise = c.noise * normal(rng);
        if (uniform(rng) < c.dropShare) continue;
        // Jitter moves each poll by up to ±jitterS. It is clamped at zero so the first poll never
        // falls before the clock starts.
        const double t = std::max(0.0, double(k) * c.pollS + c.jitterS * (2 * uniform(rng) - 1));
        // The clock reads the whole count floor(t × S). At 0.1 s polls and S = 40, polls are about
        // 4 counts apart.
        const auto count = std::int32_t(std::floor(t * c.sidSpeed));
        // The error is taken at the clock's own count time, then converted from arcseconds to
        // counts (× S / 15) and rounded. For example, 0.2 arcsec at S = 40 is 0.533 counts, which
        // rounds to 1.
        const double ahead = std::round(trueError(c, count / c.sidSpeed, noise) * c.sidSpeed / 15);
        // Both counters start from the same base of 5000, so the position minus the clock is the
        // rounded error in counts.
        out.push_back({start + count, start + count + std::int32_t(ahead)});
    }
    return out;
}

// The error's RMS about its drift: the sines, the noise, and the rounding to
// a whole count.
double expectedRms(const Synthetic& c)
{
    // The variance the analysis should leave once the drift is removed: the noise², plus A² / 2
    // per sine, plus count² / 12 for rounding to a whole count of 15 / S arcsec. At S = 40 the
    // rounding term is 0.375² / 12 ≈ 0.0117.
    double v = c.noise * c.noise;
    for (const Sine& s : c.sines) v += s.amplitude * s.amplitude / 2;
    const double count = 15 / c.sidSpeed;
    return std::sqrt(v + count * count / 12);
}

std::string listed(const TrackingSpectrum& r)
{
    // Joins the table's lines so a failing case can show them in its trace.
    std::string text;
    for (const std::string& line : componentTable(r)) text += line + "\n";
    return text;
}

TEST(Spectrum, FindsTheSinesAndTheDriftOfSyntheticRecords)
{
    struct Case {
        const char* name;
        Synthetic record;
        // Sines too slow for the analysed range, expected in the result's slower list rather than
        // among its components.
        std::vector<Sine> slower; // expected beyond a third of the record
    };
    // Each case starts from the default Synthetic and changes only the fields its lambda sets.
    const auto make = [](auto change) {
        Synthetic s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"belt and worm-like sines, drift, ten minutes at 10 Hz",
         make([](Synthetic& s) {
             s.sines = {{5, 0.2, 0.3}, {60, 0.15, 1.0}};
             s.driftPerMin = 0.5;
         }),
         {}},
        {"three sines near each other's harmonics, fastest poll",
         make([](Synthetic& s) {
             s.pollS = 0.05;
             s.sines = {{5, 0.2, 0}, {7.1429, 0.15, 1}, {2.5, 0.1, 2}};
             s.noise = 0.2;
             s.driftPerMin = -0.3;
         }),
         {}},
        {"the shortest and the longest periods of the range",
         make([](Synthetic& s) {
             s.seconds = 300;
             s.pollS = 0.05;
             s.sines = {{0.4, 0.15, 0}, {90, 0.2, 2}};
             s.driftPerMin = -1;
         }),
         {}},
        {"a strong sine: its leakage is no component",
         make([](Synthetic& s) {
             s.sines = {{5.37, 3.0, 0.7}};
             s.noise = 0.2;
         }),
         {}},
        {"two sines a few resolution widths apart",
         make([](Synthetic& s) {
             s.sines = {{5, 0.3, 0}, {5.4, 0.25, 1}};
         }),
         {}},
        {"a steep drift under a small sine",
         make([](Synthetic& s) {
             s.sines = {{12, 0.15, 0.5}};
             s.driftPerMin = 6;
         }),
         {}},
        {"a sine of about half a count, dithered by the noise",
         make([](Synthetic& s) {
             s.sines = {{7.1429, 0.2, 0}};
             s.noise = 0.3;
         }),
         {}},
        {"a slow clock: replies that share a count, a coarse encoder",
         make([](Synthetic& s) {
             // At 16.712 counts/s, a 0.05 s poll advances about 0.84 counts, so some neighbouring
             // replies read the same count.
             s.sidSpeed = 16.712; // 0.9 arcsec a count
             s.pollS = 0.05;
             s.noise = 0.3;
             s.sines = {{3.3, 0.4, 0}, {20, 0.3, 1}};
         }),
         {}},
        {"many lost replies and a rough poll",
         make([](Synthetic& s) {
             // Losing 30 % of replies widens the median gap between samples, which is why the
             // interval bound below loosens to 1.3 times.
             s.dropShare = 0.3;
             s.jitterS = 0.04;
             s.sines = {{5, 0.2, 0.3}, {33, 0.25, 1.0}};
         }),
         {}},
        {"a worm turn longer than a third of the record",
         make([](Synthetic& s) {
             // The 240 s sine is longer than 600 / 3 = 200 s, so it is expected only in the slower
             // list; the 5 s sine stays in range.
             s.sines = {{240, 0.5, 0.3}, {5, 0.2, 0}};
         }),
         {{240, 0.5, 0.3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RecordSample> samples = record(c.record);
        const TrackingSpectrum r = analyseTracking(samples, c.record.sidSpeed);
        // The summary and table go into the trace so a failure shows what was found.
        SCOPED_TRACE(spectrumSummary(r) + "\n" + listed(r));
        ASSERT_EQ(r.problem, "");
        EXPECT_EQ(r.samples, samples.size());
        // The poll's period, or a count of the clock where polls share
        // counts; longer where many replies are lost (the median gap).
        const double interval = std::max(c.record.pollS, 1 / c.record.sidSpeed);
        // The duration is the clock's span in counts divided by the sidereal speed, not the number
        // of polls times the poll period.
        EXPECT_DOUBLE_EQ(r.durationS, (samples.back().sidTime - samples.front().sidTime) / c.record.sidSpeed);
        EXPECT_GE(r.sampleIntervalS, 0.95 * interval);
        EXPECT_LE(r.sampleIntervalS, (c.record.dropShare > 0.1 ? 1.3 : 1.05) * interval);
        // The shortest period covered is two sample intervals, and the longest is a third of the
        // duration.
        EXPECT_EQ(r.shortestPeriodS, 2 * r.sampleIntervalS);
        EXPECT_NEAR(r.longestPeriodS, r.durationS / 3, 1e-9);

        // A set drift must be met within 2 %. Without one, the drift must stay within 0.01
        // arcsec/min of zero.
        if (c.record.driftPerMin != 0)
            EXPECT_NEAR(r.driftArcsecPerMin, c.record.driftPerMin, 0.02 * std::abs(c.record.driftPerMin));
        else
            EXPECT_NEAR(r.driftArcsecPerMin, 0, 0.01);
        EXPECT_NEAR(r.detrended.sigma, expectedRms(c.record), 0.1 * expectedRms(c.record));

        // Every sine of the range found once, and nothing else.
        std::vector<Sine> inRange;
        // Only sines with periods up to a third of the nominal length count as in range and must
        // appear as components.
        for (const Sine& s : c.record.sines)
            if (s.periodS <= c.record.seconds / 3) inRange.push_back(s);
        EXPECT_EQ(r.components.size(), inRange.size());
        EXPECT_FALSE(r.noneAboveNoise);
        for (const Sine& s : inRange) {
            int found = 0;
            for (const PeriodicComponent& p : r.components) {
                // A component matches a sine when their periods agree within 1 %. Each in-range
                // sine must match exactly one component, within 10 % of its amplitude, and the
                // component must clear the detection multiple of its own floor.
                if (std::abs(p.periodS / s.periodS - 1) > 0.01) continue;
                ++found;
                EXPECT_NEAR(p.amplitude, s.amplitude, 0.1 * s.amplitude) << "period " << s.periodS;
                EXPECT_GE(p.amplitude, kSpectrumDetection * p.noiseFloor);
            }
            EXPECT_EQ(found, 1) << "period " << s.periodS;
        }
        for (std::size_t i = 1; i < r.components.size(); ++i)
            EXPECT_GE(r.components[i - 1].amplitude, r.components[i].amplitude) << "strongest first";

        ASSERT_EQ(r.slower.size(), c.slower.size());
        for (std::size_t i = 0; i < c.slower.size(); ++i) {
            // Slower components must lie past the longest analysed period and match the expected
            // period within 3 % and the amplitude within 10 %.
            EXPECT_GT(r.slower[i].periodS, r.longestPeriodS);
            EXPECT_NEAR(r.slower[i].periodS, c.slower[i].periodS, 0.03 * c.slower[i].periodS);
            EXPECT_NEAR(r.slower[i].amplitude, c.slower[i].amplitude, 0.1 * c.slower[i].amplitude);
        }

        // The spectrum shows each sine as a peak of about its amplitude (the
        // points lie a quarter of a resolution width apart).
        ASSERT_FALSE(r.spectrumPeriod.empty());
        ASSERT_EQ(r.spectrumAmplitude.size(), r.spectrumPeriod.size());
        ASSERT_EQ(r.spectrumFloor.size(), r.spectrumPeriod.size());
        // The plotted periods start at the shortest period (with 0.1 % slack), end by the longest,
        // and rise strictly.
        EXPECT_GE(r.spectrumPeriod.front(), r.shortestPeriodS * 0.999);
        EXPECT_LE(r.spectrumPeriod.back(), r.longestPeriodS);
        for (std::size_t i = 1; i < r.spectrumPeriod.size(); ++i)
            ASSERT_GT(r.spectrumPeriod[i], r.spectrumPeriod[i - 1]);
        for (const Sine& s : inRange) {
            // The highest plotted amplitude within 3 % of each sine's period must reach that
            // sine's amplitude within 15 %.
            double peak = 0;
            for (std::size_t i = 0; i < r.spectrumPeriod.size(); ++i)
                if (std::abs(r.spectrumPeriod[i] / s.periodS - 1) < 0.03) peak = std::max(peak, r.spectrumAmplitude[i]);
            EXPECT_NEAR(peak, s.amplitude, 0.15 * s.amplitude) << "period " << s.periodS;
        }
    }
}

TEST(Spectrum, NoiseAloneGivesNoComponent)
{
    struct Case {
        const char* name;
        Synthetic record;
    };
    // A record of white noise only: no sines, no drift, default speed and length.
    const auto noise = [](double sigma, double pollS, unsigned seed) {
        Synthetic s;
        s.noise = sigma;
        s.pollS = pollS;
        s.seed = seed;
        return s;
    };
    std::vector<Case> cases;
    for (unsigned seed = 1; seed <= 12; ++seed) cases.push_back({"white noise, ten minutes", noise(0.3, 0.1, seed)});
    for (unsigned seed = 1; seed <= 4; ++seed) cases.push_back({"fastest poll", noise(0.2, 0.05, seed)});
    cases.push_back({"five minutes, as measured on the default mount", noise(0.3, 0.106, 7)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(c.record.seed));
        const TrackingSpectrum r = analyseTracking(record(c.record), c.record.sidSpeed);
        SCOPED_TRACE(listed(r));
        ASSERT_EQ(r.problem, "");
        EXPECT_TRUE(r.components.empty());
        EXPECT_TRUE(r.slower.empty());
        EXPECT_TRUE(r.noneAboveNoise);
        EXPECT_NEAR(r.driftArcsecPerMin, 0, 0.01);
        EXPECT_NEAR(r.detrended.sigma, expectedRms(c.record), 0.1 * expectedRms(c.record));
        // White noise of sigma over n points: the median amplitude is
        // 2.04 sigma / sqrt(n) under a Hann window.
        const double white = 2.04 * expectedRms(c.record) / std::sqrt(double(r.samples));
        EXPECT_NEAR(r.noiseFloor, white, 0.35 * white);
        EXPECT_NE(listed(r).find("the error is noise, not the drive train"), std::string::npos);
    }
}

TEST(Spectrum, RecordsThatCannotBeAnalysedSaySo)
{
    // Three seconds at 0.1 s with no losses gives polls 0 to 29. That is 30 distinct counts, two
    // short of the minimum of 32 quoted in the problem.
    Synthetic fewSamples;
    fewSamples.seconds = 3;
    fewSamples.dropShare = 0;
    struct Case {
        const char* name;
        std::vector<RecordSample> samples;
        double sidSpeed;
        const char* problem;
    };
    const Case cases[] = {
        {"nothing", {}, 40, "No tracking record in the sidereal system to analyse."},
        {"a zero sidereal speed", record(Synthetic{}), 0,
         "No positive sidereal speed: the record's clock gives no time."},
        {"thirty replies", record(fewSamples), 40,
         "Too few samples for a spectrum: 30 times of the clock, at least 32."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrackingSpectrum r = analyseTracking(c.samples, c.sidSpeed);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_TRUE(r.components.empty());
        // A refused record measured nothing, so it must not claim that no component rose above the
        // noise.
        EXPECT_FALSE(r.noneAboveNoise) << "nothing was measured";
        // When there is a problem, the summary and the table are just the problem text.
        EXPECT_EQ(spectrumSummary(r), c.problem);
        EXPECT_EQ(componentTable(r), std::vector<std::string>{c.problem});
    }
}

LiveSample live(const RecordSample& s, double speed, std::uint32_t session, bool sidereal = true)
{
    // Wraps a record sample as a tracking ('T') sample with an encoder, in the given session and
    // reference system; tests override the state where needed.
    LiveSample l;
    l.sidTime = s.sidTime;
    l.position = s.position;
    l.state = 'T';
    l.sidSpeed = speed;
    l.sidereal = sidereal;
    l.encoder = true;
    l.session = session;
    return l;
}

TEST(Spectrum, TheLongestSegmentIsAnalysedAndTheLiveSpanTakesTheNewest)
{
    // Two segments: 120 s with a 5 s sine, then 60 s with a 3 s sine from another seed, so each
    // segment's period shows which one was analysed.
    Synthetic first;
    first.seconds = 120;
    first.sines = {{5, 0.4, 0}};
    Synthetic second = first;
    second.seconds = 60;
    second.sines = {{3, 0.3, 0}};
    second.seed = 2;
    std::vector<LiveSample> s;
    for (const RecordSample& r : record(first)) s.push_back(live(r, 40, 1));
    const std::size_t firstCount = s.size();
    // Activated again: the counters start from zero.
    for (const RecordSample& r : record(second)) s.push_back(live({r.sidTime - 5000, r.position - 5000}, 40, 2));

    // Over the whole list, the first and longer segment is analysed; the second segment's samples
    // are counted as left out and reported in the summary.
    const TrackingSpectrum longest = analyseTracking(s);
    ASSERT_EQ(longest.problem, "");
    EXPECT_EQ(longest.samples, firstCount);
    EXPECT_EQ(longest.samplesLeftOut, s.size() - firstCount);
    ASSERT_EQ(longest.components.size(), 1u);
    EXPECT_NEAR(longest.components[0].periodS, 5, 0.05);
    EXPECT_NE(spectrumSummary(longest).find(std::to_string(s.size() - firstCount) +
                                            " samples not tracking or of other segments"),
              std::string::npos);

    LiveBuffer buffer;
    for (const LiveSample& x : s) buffer.append(x, 0.1);
    // Over a live span, the newest segment is analysed rather than the longest, and the first
    // segment is left out.
    const TrackingSpectrum newest = analyseLiveSpan(buffer, 600);
    ASSERT_EQ(newest.problem, "");
    EXPECT_EQ(newest.samples, s.size() - firstCount);
    EXPECT_EQ(newest.samplesLeftOut, firstCount);
    ASSERT_EQ(newest.components.size(), 1u);
    EXPECT_NEAR(newest.components[0].periodS, 3, 0.03);

    // A span of the last 30 s holds part of the newest segment only.
    const TrackingSpectrum span = analyseLiveSpan(buffer, 30);
    EXPECT_EQ(span.samplesLeftOut, 0u);
    EXPECT_NEAR(span.durationS, 30, 0.2);

    // Only tracking counts: a controller stopped before it tracked drifts at
    // the sidereal rate, a guide pulse moves it on purpose. The newest
    // tracking run is analysed, whatever followed it.
    {
        std::vector<LiveSample> t;
        for (const RecordSample& r : record(second)) t.push_back(live({r.sidTime, r.position}, 40, 4));
        // The first 150 samples are marked stopped and the last 20 guided. Both are left out,
        // leaving the tracking stretch between them.
        const std::size_t stopped = 150, guided = 20;
        for (std::size_t i = 0; i < stopped; ++i) t[i].state = 'S';
        for (std::size_t i = t.size() - guided; i < t.size(); ++i) t[i].state = 'G';
        LiveBuffer run;
        for (const LiveSample& x : t) run.append(x, 0.1);
        const TrackingSpectrum r = analyseLiveSpan(run, 600);
        ASSERT_EQ(r.problem, "");
        EXPECT_EQ(r.samples, t.size() - stopped - guided);
        EXPECT_EQ(r.samplesLeftOut, stopped + guided);
        EXPECT_EQ(analyseTracking(t).samples, t.size() - stopped - guided);
        ASSERT_EQ(r.components.size(), 1u);
        EXPECT_NEAR(r.components[0].periodS, 3, 0.03);

        LiveBuffer still;
        // A buffer of stopped samples alone has no tracking to analyse and reports that.
        for (std::size_t i = 0; i < stopped; ++i) still.append(t[i], 0.1);
        EXPECT_EQ(analyseLiveSpan(still, 600).problem,
                  "The controller did not track in this span: the spectrum is of the error while it tracks.");
    }

    // The fixed reference system has no arcseconds to analyse.
    buffer.append(live({100, 100}, 40, 3, false), 0.1);
    const TrackingSpectrum fixedSystem = analyseLiveSpan(buffer, 600);
    EXPECT_EQ(fixedSystem.problem,
              "The newest record is in the fixed reference system: its error is in steps, not arcseconds.");
}

// ---------------------------------------------------------------- naming

// The simulator's default mount: 360-tooth worm, 48 belt teeth a worm turn,
// 14 cogs and 4000 counts a motor turn, tracking at 40.11 counts/s.
DriveTrain defaultTrain()
{
    DriveTrain t;
    t.wormTeeth = 360;
    t.beltTeeth = 48;
    t.cogsPerTurn = 14;
    t.countsPerMotorTurn = 4000;
    // 360 × 9600 = 3456000 counts in a sidereal day of 86164.0905 s gives about 40.11 counts/s. A
    // worm turn is then 9600 / 40.11 ≈ 239.34 s, a belt tooth 239.34 / 48 ≈ 4.986 s, a motor turn
    // 4000 / 40.11 ≈ 99.73 s, and cogging 99.73 / 14 ≈ 7.123 s.
    t.sidSpeed = 3456000 / 86164.0905;
    return t;
}

TEST(DriveTrainNames, ExpectedPeriodsOfEachPartAndItsHarmonics)
{
    const std::vector<ExpectedPeriod> all = expectedPeriods(defaultTrain());
    struct Want {
        const char* name;
        double periodS;
    };
    // A worm turn is a sidereal day over 360; the sim's 9600 counts at 40.11/s.
    const Want wants[] = {
        {"worm turn", 239.3447},
        {"belt tooth", 4.98635},
        {"motor turn", 99.7270},
        {"cogging", 7.12336},
        {"2nd harmonic of the worm turn", 119.6724},
        {"3rd harmonic of the belt tooth", 1.66212},
        {"4th harmonic of the motor turn", 24.9318},
        {"4th harmonic of cogging", 1.78084},
    };
    // Each of the four parts has one fundamental and its harmonics, kDriveHarmonics entries in
    // all.
    EXPECT_EQ(all.size(), 4u * kDriveHarmonics);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        int found = 0;
        for (const ExpectedPeriod& e : all) {
            if (e.name != w.name) continue;
            ++found;
            EXPECT_NEAR(e.periodS, w.periodS, 1e-4 * w.periodS);
        }
        EXPECT_EQ(found, 1);
    }

    // Parts whose figures are missing are left out.
    struct Partial {
        const char* name;
        DriveTrain train;
        std::vector<std::string> fundamentals;
    };
    const auto without = [](auto change) {
        DriveTrain t = defaultTrain();
        change(t);
        return t;
    };
    // Without worm teeth the belt goes too. Without counts or sidereal speed, the motor turn and
    // cogging go. NaN figures count as missing.
    const Partial partials[] = {
        {"no belt", without([](DriveTrain& t) { t.beltTeeth = 0; }), {"worm turn", "motor turn", "cogging"}},
        {"no worm: no belt either", without([](DriveTrain& t) { t.wormTeeth = 0; }), {"motor turn", "cogging"}},
        {"no counts", without([](DriveTrain& t) { t.countsPerMotorTurn = 0; }), {"worm turn", "belt tooth"}},
        {"no sidereal speed", without([](DriveTrain& t) { t.sidSpeed = 0; }), {"worm turn", "belt tooth"}},
        {"no cogs", without([](DriveTrain& t) { t.cogsPerTurn = 0; }), {"worm turn", "belt tooth", "motor turn"}},
        {"nothing", DriveTrain{}, {}},
        {"not numbers", without([](DriveTrain& t) { t.wormTeeth = t.countsPerMotorTurn = NAN; }), {}},
    };
    for (const Partial& p : partials) {
        SCOPED_TRACE(p.name);
        const std::vector<ExpectedPeriod> e = expectedPeriods(p.train);
        ASSERT_EQ(e.size(), p.fundamentals.size() * kDriveHarmonics);
        // The first entries are the fundamentals in the order worm, belt, motor and cogging; the
        // harmonics follow.
        for (std::size_t i = 0; i < p.fundamentals.size(); ++i) EXPECT_EQ(e[i].name, p.fundamentals[i]);
    }
}

TEST(DriveTrainNames, EachComponentTakesTheNearestPeriodWithinThreePercent)
{
    struct Case {
        double periodS;
        const char* name; // "" unnamed
    };
    // 2.9 % and 2.8 % off the belt tooth are still named, 3.5 % is not. 2.45 s is 1.7 % from the
    // belt's 2nd harmonic but 3.2 % from cogging's 3rd. 2.40 s is 1.1 % from cogging's 3rd. 13.0 s
    // is near no period.
    const Case cases[] = {
        {4.98635, "belt tooth"},
        {4.98635 * 1.029, "belt tooth"},
        {4.98635 * 0.972, "belt tooth"},
        {4.98635 * 1.035, ""},
        {7.2, "cogging"},
        {7.12336 / 2, "2nd harmonic of cogging"},
        {239.3447 / 3, "3rd harmonic of the worm turn"},
        {25.5, "4th harmonic of the motor turn"},
        // Between the belt's 2nd harmonic (2.493) and cogging's 3rd (2.374): the nearer.
        {2.45, "2nd harmonic of the belt tooth"},
        {2.40, "3rd harmonic of cogging"},
        {13.0, ""},
    };
    TrackingSpectrum s;
    // Each component starts with the name "stale" so the test shows every name being rewritten,
    // including to "" when nothing matches.
    for (const Case& c : cases) s.components.push_back({c.periodS, 0.1, 0.01, "stale"});
    // A slower component 2 % past the worm turn is named too.
    s.slower.push_back({239.3447 * 1.02, 0.3, 0.01, ""});
    nameComponents(s, defaultTrain());
    EXPECT_TRUE(s.named);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(s.components[i].name, cases[i].name) << "period " << cases[i].periodS;
    EXPECT_EQ(s.slower[0].name, "worm turn");

    // With an empty drive train nothing is named, and names set by the earlier call are cleared.
    nameComponents(s, DriveTrain{});
    EXPECT_FALSE(s.named);
    for (const PeriodicComponent& c : s.components) EXPECT_EQ(c.name, "");
}

TEST(DriveTrainNames, TheDcCalculatorNamesOnlyWhenItsAxisTracksAtTheRecordsSpeed)
{
    struct Case {
        const char* name;
        double teethNum, teethAdv, reductor, gears, counts, sidSpeed;
        bool usable;
        const char* note;
    };
    // The settings' defaults: 64 counts, 30:1 and 5:1 to a 360-tooth worm, 40.11 counts/s.
    const Case cases[] = {
        {"the defaults at the settings' 40 counts/s", 360, 1, 30, 5, 64, 40, true,
         "Names from the DC motor calculator: a worm turn every 239.3 s, a motor turn every 1.600 s; belt and "
         "cogging are not known there."},
        {"a two-start worm", 360, 2, 30, 5, 64, 20.055, true,
         "Names from the DC motor calculator: a worm turn every 478.7 s, a motor turn every 3.191 s; belt and "
         "cogging are not known there."},
        {"another mount's figures", 360, 1, 30, 5, 64, 80, false,
         "The DC motor calculator's drive train tracks at 40.110 counts/s, not at the record's 80.000: it is not "
         "this mount's, and the periods are not named."},
        {"just over 1 % off", 360, 1, 30, 5, 64, 40.11 * 1.0105, false, nullptr},
        {"a zero field", 360, 0, 30, 5, 64, 40, false,
         "The DC motor calculator's fields make no drive train: the periods are not named."},
        {"a negative field", 360, 1, -30, 5, 64, 40, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalculatorTrain t =
            driveTrainFromDcCalculator(c.teethNum, c.teethAdv, c.reductor, c.gears, c.counts, c.sidSpeed);
        // Being 1.05 % off the calculator's speed is already unusable, as are zero and negative
        // fields.
        EXPECT_EQ(t.usable, c.usable);
        if (c.note) {
            EXPECT_EQ(t.note, c.note);
        }
        // Every case returns a note, usable or not.
        EXPECT_FALSE(t.note.empty());
        if (!c.usable) continue;
        // A usable train takes teethNum / teethAdv worm teeth, the counts and the record's speed,
        // and leaves the belt and cogs at zero.
        EXPECT_EQ(t.train.wormTeeth, c.teethNum / c.teethAdv);
        EXPECT_EQ(t.train.countsPerMotorTurn, c.counts);
        EXPECT_EQ(t.train.sidSpeed, c.sidSpeed);
        EXPECT_EQ(t.train.beltTeeth, 0);
        EXPECT_EQ(t.train.cogsPerTurn, 0);
    }
}

// ---------------------------------------------------------------- texts

TEST(SpectrumText, TheSummaryAndTheTable)
{
    TrackingSpectrum s;
    s.samples = 2826;
    s.durationS = 299.96;
    s.shortestPeriodS = 0.2123;
    s.longestPeriodS = 99.987;
    s.driftArcsecPerMin = 0.0123;
    s.detrended.n = 2826;
    s.detrended.sigma = 0.3154;
    s.detrended.minimum = -0.9;
    s.detrended.maximum = 0.99;
    s.noiseFloor = 0.01234;
    s.named = true;
    s.components = {{4.98712, 0.2046, 0.01, "belt tooth"}, {7.1234, 0.1, 0.012, ""}, {61.2, 0.05, 0.008, ""}};
    s.slower = {{241.5, 0.5, 0.02, "worm turn"}};
    // Peak to peak is maximum − minimum = 0.99 − (−0.9) = 1.890. The RMS, drift and duration are
    // rounded for display: 0.3154 → 0.315, 0.0123 → 0.012, 299.96 → 300.0.
    EXPECT_EQ(spectrumSummary(s), "Drift 0.012 arcsec/min; without it RMS 0.315 arcsec, peak to peak 1.890 arcsec "
                                  "(2826 samples over 300.0 s).");
    // Periods are shown to four significant figures (4.987, 61.20). Unnamed components show "-".
    // The slower line asks for at least three times its period: 241.5 × 3 = 724.5 → 725 s. The
    // encoder note comes last.
    const std::vector<std::string> want{
        "  period (s)  amplitude (arcsec)  source",
        "       4.987               0.205  belt tooth",
        "       7.123               0.100  -",
        "       61.20               0.050  -",
        "Periods from 0.212 to 99.99 s; listed: components at least 6 times the noise floor (median 0.012 arcsec).",
        "Slower than a third of the record: about 241.5 s, 0.500 arcsec (worm turn); record at least 725 s to "
        "measure it.",
        "The encoder sits on the motor: this is the error the motor control leaves, not the sky error of the worm's "
        "own eccentricity.",
    };
    EXPECT_EQ(componentTable(s), want);

    // With no components and noneAboveNoise set, the table becomes the no-component line, the
    // no-drive-train line and the encoder note.
    s.components.clear();
    s.slower.clear();
    s.named = false;
    s.noneAboveNoise = true;
    // A positive left-out count adds a sentence to the summary.
    s.samplesLeftOut = 12;
    EXPECT_EQ(spectrumSummary(s), "Drift 0.012 arcsec/min; without it RMS 0.315 arcsec, peak to peak 1.890 arcsec "
                                  "(2826 samples over 300.0 s). 12 samples not tracking or of other segments "
                                  "(another activation, a reset, a silent line) left out.");
    const std::vector<std::string> none{
        "No periodic component above the noise floor of 0.012 arcsec (a component must reach 6 times it): the error "
        "is noise, not the drive train.",
        "No drive train given: the periods are not named.",
        "The encoder sits on the motor: this is the error the motor control leaves, not the sky error of the worm's "
        "own eccentricity.",
    };
    EXPECT_EQ(componentTable(s), none);
}

TEST(SpectrumChartData, TheVerdictTheNamesAndTheRoomAboveThePeaks)
{
    TrackingSpectrum s;
    s.samples = 2000;
    s.durationS = 200;
    s.shortestPeriodS = 0.2;
    s.longestPeriodS = 66.6;
    s.noiseFloor = 0.012;
    // A synthetic spectrum on periods 1 % apart from 0.2 to 66.6 s: a flat 0.01 with a single 0.3
    // bump near 5 s, over a constant floor of 0.012.
    for (double p = 0.2; p <= 66.6; p *= 1.01) {
        s.spectrumPeriod.push_back(p);
        s.spectrumAmplitude.push_back(std::abs(p - 5) < 0.05 ? 0.3 : 0.01);
        s.spectrumFloor.push_back(0.012);
    }
    s.components = {{5.0, 0.3, 0.01, "belt tooth"}, {12.25, 0.05, 0.01, ""}};

    const SpectrumChart c = spectrumChart(s, 400, "Names from the mount.");
    // Its text: the summary, the table, the note; the verdict is two of
    // the table's lines, told apart by what they are, not by their words.
    EXPECT_EQ(c.summary, spectrumSummary(s));
    std::vector<std::string> text{spectrumSummary(s)};
    for (const std::string& line : componentTable(s)) text.push_back(line);
    text.push_back("Names from the mount.");
    // The chart's text is the summary, then the table, then the note passed in, in that order.
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.verdict, (std::vector<std::string>{floorVerdict(s), encoderNote()}));
    EXPECT_EQ(c.verdict[0], "Periods from 0.200 to 66.60 s; listed: components at least 6 times the noise floor "
                            "(median 0.012 arcsec).");
    // The curves named as the legend tells them, the detection line at six times the floor.
    EXPECT_EQ(c.thresholdName, "6 \u00d7 noise floor");
    EXPECT_EQ(c.floorName, "noise floor");
    ASSERT_FALSE(c.threshold.values.empty());
    // The threshold curve is the floor times kSpectrumDetection, here 6 × 0.012.
    EXPECT_DOUBLE_EQ(c.threshold.values.front(), kSpectrumDetection * 0.012);
    // Room above the highest peak and the detection line for the labels.
    EXPECT_GT(c.amplitudeTop, 0.3 * 1.2);
    EXPECT_EQ(c.periodFrom, 0.2);
    EXPECT_EQ(c.periodTo, 66.6);
    ASSERT_EQ(c.marks.size(), 2u);
    // A mark's label gives the period to three significant figures and adds the name on a second
    // line when the component has one; 12.25 shows as "12.2".
    EXPECT_EQ(c.marks[0].label, "5.00 s\nbelt tooth");
    EXPECT_EQ(c.marks[1].label, "12.2 s");

    // Nothing analysed: the reason, and no verdict to show.
    TrackingSpectrum none;
    // A spectrum with a problem charts only that text, with no verdict and no marks.
    none.problem = "No tracking record in the sidereal system to analyse.";
    const SpectrumChart empty = spectrumChart(none, 400);
    EXPECT_EQ(empty.summary, none.problem);
    EXPECT_EQ(empty.text, std::vector<std::string>{none.problem});
    EXPECT_TRUE(empty.verdict.empty());
    EXPECT_TRUE(empty.marks.empty());
}

} // namespace
