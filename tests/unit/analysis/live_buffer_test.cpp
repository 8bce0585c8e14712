// SPDX-License-Identifier: GPL-3.0-or-later
// The live plot's buffer: segments, the time axis, the span, the errors and
// speeds, the statistics against hand-computed figures, the CSV.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "analysis/live_buffer.h"
#include "controller/poll.h"
#include "csv_cells.h"
#include "scratch_dir.h"
#include "settings/atomic_file.h"

namespace {

using namespace analysis;

// A sample at S = 40 steps/s (0.375 arcsec a step) in the sidereal system.
LiveSample at(std::int32_t count, std::int32_t position, char state = 'T')
{
    LiveSample s;
    s.sidTime = count;
    s.position = position;
    s.state = state;
    s.sidSpeed = 40;
    s.sidereal = true;
    s.encoder = true;
    s.session = 1;
    return s;
}

template <class F>
LiveSample with(LiveSample s, F&& change)
{
    change(s);
    return s;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-12; }

void expectValues(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << i << ": " << got[i];
}

TEST(LiveBuffer, HoldsTenMinutesAtTheFastestPollRate)
{
    EXPECT_EQ(kLiveCapacity, std::size_t(600 * 1000 / controller::pollTiming(9).interval1));
    EXPECT_EQ(LiveBuffer().capacity(), kLiveCapacity);
}

TEST(LiveBuffer, WhatStartsASegment)
{
    const LiveSample prev = at(1000, 990);
    struct Case {
        const char* what;
        LiveSample next;
        bool continues;
    };
    const Case cases[] = {
        {"the next poll", at(1002, 992), true},
        {"a clock that did not move", at(1000, 990), true},
        {"a clock two seconds on", at(1080, 1070), true},
        {"a clock past two seconds on", at(1081, 1071), false},
        {"the counters reset", at(2, 2), false},
        {"another activation", with(at(1002, 992), [](LiveSample& s) { s.session = 2; }), false},
        {"the fixed system", with(at(1002, 992), [](LiveSample& s) { s.sidereal = false; }), false},
        {"the motor position instead of the encoder", with(at(1002, 992), [](LiveSample& s) { s.encoder = false; }),
         false},
        {"another sidereal speed", with(at(1002, 992), [](LiveSample& s) { s.sidSpeed = 41; }), false},
        {"no sidereal speed", with(at(1002, 992), [](LiveSample& s) { s.sidSpeed = 0; }), false},
        {"a state change", at(1002, 992, 'M'), true},
    };
    for (const Case& c : cases) EXPECT_EQ(continuesSegment(prev, c.next), c.continues) << c.what;
    // Not a number as speed on both sides: no time axis, no curve.
    const LiveSample nan = with(prev, [](LiveSample& s) { s.sidSpeed = std::nan(""); });
    EXPECT_FALSE(continuesSegment(nan, nan));
}

TEST(LiveBuffer, TheTimeAxisIsTheClockAndGoesOnAcrossSegments)
{
    struct Step {
        LiveSample s;
        double seconds;
    };
    const Step steps[] = {
        {at(400, 400), 10},   // count / S
        {at(404, 404), 10.1}, //
        {at(480, 480), 12},   // a silent line: a new segment, the clock goes on
        {at(4, 4), 12.15},    // reset: one poll period (0.15 s) after the last
        {at(8, 8), 12.25},    // the clock again, from the reset
        {with(at(1000, 0), [](LiveSample& s) { s.session = 2; }), 12.4},
        {with(at(1004, 4), [](LiveSample& s) { s.session = 2; }), 12.5},
        {with(at(1010, 10), [](LiveSample& s) { s.session = 2, s.sidSpeed = 0; }), 12.65},
    };
    LiveBuffer b;
    for (const Step& st : steps) {
        b.append(st.s, 0.15);
        EXPECT_NEAR(b.back().seconds, st.seconds, 1e-9) << b.size();
    }
}

TEST(LiveBuffer, KeepsTheLastSamplesAndForgetsOnClear)
{
    LiveBuffer b(5);
    for (int i = 0; i < 8; ++i) b.append(at(4 * i, 4 * i), 0.1);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b.appended(), 8u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(b[i].sample.sidTime, 4 * int(i + 3)) << i;
    EXPECT_EQ(b.back().sample.sidTime, 28);
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.appended(), 0u);
    EXPECT_EQ(liveView(b, 60).samples, 0u);
    b.append(at(40, 40), 0.1);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_DOUBLE_EQ(b.back().seconds, 1);
}

TEST(LiveBuffer, ErrorsSegmentBySegment)
{
    // Steps ahead of the sky -10, -12, -8, -10 (mean -10), then after a reset
    // -5, -6 (mean -5.5); 0.375 arcsec a step, positive when the motor leads.
    const std::vector<LiveSample> sidereal = {at(100, 90),  at(104, 92), at(108, 100),
                                              at(112, 102), at(4, -1),   at(8, 2)};
    expectValues(trackingErrors(sidereal), {0, -0.75, 0.75, 0, 0.1875, -0.1875});

    // Fixed system: the position less the segment's first, in steps.
    std::vector<LiveSample> fixed = {at(100, 100), at(104, 103), at(108, 95), at(4, 50), at(8, 40)};
    for (LiveSample& s : fixed) s.sidereal = false;
    expectValues(trackingErrors(fixed), {0, 3, -5, 0, -10});

    // No angle without a sidereal speed.
    const std::vector<LiveSample> noSpeed = {with(at(1, 1), [](LiveSample& s) { s.sidSpeed = 0; })};
    expectValues(trackingErrors(noSpeed), {std::nan("")});

    // Steps ahead past 32 bits apart (a count near its end, a position
    // near the other) stay exact.
    const std::vector<LiveSample> far = {at(2147483000, -2147483000), at(2147483004, -2147482998)};
    expectValues(trackingErrors(far), {0.375, -0.375});
}

TEST(LiveBuffer, SpeedsFromSuccessiveSamples)
{
    const std::vector<LiveSample> s = {at(100, 0), at(104, 4), at(108, 104), at(108, 110), at(4, 4), at(6, 5)};
    // 4 steps in 0.1 s, 100 in 0.1 s, a clock that did not move, a reset, 1 in 0.05 s.
    expectValues(liveSpeeds(s), {std::nan(""), 40, 1000, std::nan(""), std::nan(""), 20});
}

TEST(LiveBuffer, TheViewOfASpan)
{
    LiveBuffer b;
    // 0.1 s apart: tracking, a guide pulse, tracking, then a reset.
    const LiveSample s[] = {at(400, 390),      at(404, 392),      at(408, 400, 'G'), at(412, 402, 'G'),
                            at(416, 406, 'T'), at(420, 410, 'T'), at(4, 4, 'S'),     at(8, 8, 'S')};
    for (const LiveSample& x : s) b.append(x, 0.1);
    // Times 10.0 .. 10.5, then 10.6, 10.7.

    EXPECT_EQ(b.spanStart(0.25), 5u); // 10.45 and later
    EXPECT_EQ(b.spanStart(600), 0u);

    const LiveView v = liveView(b, 0.65); // from 10.05: samples 1 to 7
    EXPECT_EQ(v.samples, 7u);
    EXPECT_NEAR(v.to, 10.7, 1e-9);
    EXPECT_NEAR(v.from, 10.05, 1e-9);
    EXPECT_NEAR(liveView(b, 60).from, 10, 1e-9); // the buffer holds less than the span
    EXPECT_TRUE(v.sidereal);
    // One key more than samples: the separator before the reset.
    ASSERT_EQ(v.keys.size(), 8u);
    EXPECT_NEAR(v.keys[5], 10.6, 1e-9);
    EXPECT_NEAR(v.keys[6], 10.6, 1e-9);
    EXPECT_TRUE(std::isnan(v.error[5]) && std::isnan(v.position[5]) && std::isnan(v.speed[5]));
    // Steps ahead -12, -8, -10, -10, -10 (mean -10), then 0, 0.
    expectValues(v.error, {-0.75, 0.75, 0, 0, 0, std::nan(""), 0, 0});
    expectValues(v.position, {392, 400, 402, 406, 410, std::nan(""), 4, 8});
    // The span's first sample has no previous one in the span.
    expectValues(v.speed, {std::nan(""), 80, 20, 40, 40, std::nan(""), std::nan(""), 40});

    // Bands: each state to the next sample of its segment.
    const std::vector<LiveBandRun> bands = {{10.1, 10.2, LiveBand::Tracking},
                                            {10.2, 10.4, LiveBand::Guiding},
                                            {10.4, 10.5, LiveBand::Tracking},
                                            {10.6, 10.7, LiveBand::Stopped}};
    ASSERT_EQ(v.bands.size(), bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_NEAR(v.bands[i].from, bands[i].from, 1e-9) << i;
        EXPECT_NEAR(v.bands[i].to, bands[i].to, 1e-9) << i;
        EXPECT_EQ(v.bands[i].band, bands[i].band) << i;
    }

    // Statistics of 0.75, -0.75, 0, 0, 0, 0, 0: mean 0, sigma sqrt(1.125 / 7).
    EXPECT_EQ(v.stats.n, 7);
    EXPECT_NEAR(v.stats.mean, 0, 1e-12);
    EXPECT_NEAR(v.stats.sigma, std::sqrt(1.125 / 7), 1e-12);
    EXPECT_NEAR(v.stats.peakToPeak(), 1.5, 1e-12);
}

TEST(LiveBuffer, StatisticsOfTheNewestSystemOnly)
{
    LiveBuffer b;
    // Fixed system: positions 0, 30, -10 relative to the first (mean 20/3).
    for (int p : {100, 130, 90}) b.append(with(at(400, p), [](LiveSample& s) { s.sidereal = false; }), 0.1);
    LiveView v = liveView(b, 60);
    EXPECT_FALSE(v.sidereal);
    EXPECT_EQ(v.stats.n, 3);
    EXPECT_NEAR(v.stats.mean, 20.0 / 3, 1e-12);
    EXPECT_NEAR(v.stats.peakToPeak(), 40, 1e-12); // past the analysis' ±10 sentinels: they never show here

    // Activated again in the sidereal system: its errors alone.
    for (int i = 0; i < 2; ++i)
        b.append(with(at(4 * i, 4 * i + (i ? 2 : 0)), [](LiveSample& s) { s.session = 2; }), 0.1);
    v = liveView(b, 60);
    EXPECT_TRUE(v.sidereal);
    EXPECT_EQ(v.samples, 5u);
    EXPECT_EQ(v.stats.n, 2);
    EXPECT_NEAR(v.stats.sigma, 0.375, 1e-12);

    const LiveStatsTexts t = liveStatsTexts(v, ',');
    EXPECT_EQ(t.mean, "Mean = 0,000 arcsec");
    EXPECT_EQ(t.sigma, "\u03c3 = 0,375 arcsec");
    EXPECT_EQ(t.peakToPeak, "Peak to peak = 0,750 arcsec");
    EXPECT_EQ(t.count, "Samples = 2");
    const LiveStatsTexts none = liveStatsTexts(LiveView{}, '.');
    EXPECT_EQ(none.mean, "Mean = -");
    EXPECT_EQ(none.sigma, "\u03c3 = -");
    EXPECT_EQ(none.peakToPeak, "Peak to peak = -");
    EXPECT_EQ(none.count, "Samples = 0");
}

TEST(LiveBuffer, TheCsvOfTheWholeBuffer)
{
    LiveBuffer b;
    b.append(at(400, 390), 0.1);
    b.append(at(404, 392, 'G'), 0.1);
    b.append(with(at(410, 0, 'S'), [](LiveSample& s) { s.session = 2, s.sidereal = false; }), 0.1);
    const std::string csv = liveCsv(b);
    const auto rows = csv_cells::rows(csv);
    ASSERT_TRUE(rows) << "a line end other than \\n";
    const csv_cells::Rows want = {
        {"seconds", "sidereal_count", "position", "state", "error_arcsec"},
        {"10", "400", "390", "T", "0.375"}, // steps ahead -10 and -12, mean -11
        {"10.1", "404", "392", "G", "-0.375"},
        {"10.2", "410", "0", "S", ""}, // the fixed system has no angle
    };
    EXPECT_EQ(*rows, want);

    // State letters a spreadsheet would misread are quoted.
    struct Case {
        char state;
        const char* cell;
    };
    for (const Case c : {Case{',', "\",\""}, Case{'"', "\"\"\"\""}, Case{' ', "\" \""}, Case{'\xE9', "\"\xC3\xA9\""},
                         Case{'q', "q"}}) {
        LiveBuffer one;
        one.append(at(40, 40, c.state), 0.1);
        EXPECT_EQ(liveCsv(one), std::string(kLiveCsvHeader) + "\n1,40,40," + c.cell + ",0\n") << int(c.state);
    }

    // Written whole, or a failure naming the file and the reason.
    ScratchDir dir("live-csv");
    const std::string path = (dir.path() / "live.csv").string();
    writeLiveCsv(path, b);
    EXPECT_EQ(fileBytes(path), csv);
    const std::string missing = (dir.path() / "no-such-folder" / "live.csv").string();
    try {
        writeLiveCsv(missing, b);
        ADD_FAILURE() << "no error";
    } catch (const settings::FileWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + missing + "\": No such file or directory");
    }
}

TEST(ThinCurve, KeepsEachColumnsPeaksTheGapsAndTheEdges)
{
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> keys, values;
        double from, to;
        int columns;
        bool log;
        std::vector<double> wantKeys, wantValues; // NaN values compare as gaps
    };
    const Case cases[] = {
        {"a column's lowest and highest, in their order",
         {0, 1, 2, 3, 10, 11},
         {5, 9, 1, 6, 2, 2},
         0,
         20,
         2,
         false,
         {1, 2, 10},
         {9, 1, 2}},
        {"a gap stays and splits its column",
         {0, 1, 2, 3},
         {1, nan, 4, 3},
         0,
         10,
         1,
         false,
         {0, 1, 2, 3},
         {1, nan, 4, 3}},
        {"off the chart: the points next to its edges",
         {-5, -1, 0.5, 12, 15},
         {7, 3, 4, 8, 9},
         0,
         10,
         5,
         false,
         {-1, 0.5, 12},
         {3, 4, 8}},
        {"columns a decade apart on a log axis",
         {1, 2, 5, 20, 50},
         {1, 3, 2, 8, 4},
         1,
         100,
         2,
         true,
         {1, 2, 20, 50},
         {1, 3, 8, 4}},
        {"an axis it cannot be placed on: whole", {1, 2}, {3, 4}, 0, 10, 0, false, {1, 2}, {3, 4}},
        {"a log axis from zero: whole", {1, 2}, {3, 4}, 0, 10, 4, true, {1, 2}, {3, 4}},
    };
    for (const Case& c : cases) {
        const CurvePoints got = thinCurve(c.keys, c.values, c.from, c.to, c.columns, c.log);
        EXPECT_EQ(got.keys, c.wantKeys) << c.what;
        ASSERT_EQ(got.values.size(), c.wantValues.size()) << c.what;
        for (std::size_t i = 0; i < got.values.size(); ++i) {
            if (std::isnan(c.wantValues[i]))
                EXPECT_TRUE(std::isnan(got.values[i])) << c.what << " " << i;
            else
                EXPECT_EQ(got.values[i], c.wantValues[i]) << c.what << " " << i;
        }
    }

    // Ten minutes at the fastest poll on 800 columns: at most two points a
    // column, and the one spike among them is kept.
    std::vector<double> keys, values;
    for (int i = 0; i < 12000; ++i) {
        keys.push_back(i * 0.05);
        values.push_back(i == 7777 ? 50 : std::sin(i * 0.01));
    }
    const CurvePoints thin = thinCurve(keys, values, 0, 600, 800);
    EXPECT_LE(thin.keys.size(), 1600u);
    EXPECT_NE(std::find(thin.values.begin(), thin.values.end(), 50.0), thin.values.end());
}

TEST(LiveBuffer, RepaintsLeaveTheTicksTheirTime)
{
    // Rows 0 to 8 leave time between ticks: 30 repaints a second at most,
    // a spectrum a second. Row 9's tick (30 ms pause, 25 ms read) outlasts
    // its 50 ms period: each repaint lengthens ticks there.
    for (int row = 0; row <= 9; ++row) {
        const controller::PollTiming t = controller::pollTiming(row);
        EXPECT_EQ(liveRepaintSpacingMs(t.interval1, t.delay100), row == 9 ? 400 : 34) << row;
        EXPECT_EQ(liveSpectrumSpacingMs(t.interval1, t.delay100), row == 9 ? 5000 : 1000) << row;
    }
}

} // namespace
