// SPDX-License-Identifier: GPL-3.0-or-later
// zarpo-tune's pictures drawn without a display, written as PNG and read
// back: where the loop rings is shaded beyond the chosen gains, never before
// them; a record's components are marked at their periods. Pixels are looked
// for in the panels where the chart's layout put them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include <qcustomplot.h>

#include "analysis/picture.h"
#include "charts/auto_tune.h"
#include "charts/spectrum.h"
#include "pictures.h"
#include "scratch_dir.h"

namespace {

using namespace tune;
using charts::kChosen;
using charts::kRingsFill;

AutoPlot plotOf(std::optional<std::int32_t> ku)
{
    AutoOptions o;
    o.file = {7, 20};
    std::vector<PairRecord> pairs;
    auto add = [&](Gains g, std::vector<double> s, int unstable = 0) {
        PairRecord p;
        p.gains = g;
        p.sigmas = std::move(s);
        p.unstable = unstable;
        pairs.push_back(p);
    };
    add({7, 20}, {0.31, 0.30, 0.33});
    add({14, 20}, {0.24, 0.25, 0.23});
    add({10, 20}, {0.26});
    add({14, 10}, {0.27});
    add({14, 40}, {0.26});
    if (ku) add({*ku, 20}, {}, 1);
    Findings f;
    f.ku = ku;
    f.ceiling = ku ? *ku / 2 : 100;
    Recommendation r;
    r.gains = r.best = {14, 20};
    r.sigma = r.bestSigma = pairs[1].sigma();
    f.recommendation = r;
    return autoPlot('A', pairs, f, o, "A: recommended KP 14 KI 20: sigma 0.24 \u00b1 0.02 arcsec");
}

// The columns of `panel` holding a pixel of this colour.
std::vector<int> columnsOf(const QImage& img, const QRect& panel, const QColor& c)
{
    std::vector<int> out;
    for (int x = panel.left(); x <= panel.right(); ++x)
        for (int y = panel.top(); y <= panel.bottom(); ++y)
            if (img.pixelColor(x, y) == c) {
                out.push_back(x);
                break;
            }
    return out;
}

TEST(AutoPicture, RingingShadedBeyondTheChosenGainsAndReadBackFromThePng)
{
    const PictureSupport drawing;
    ScratchDir dir("tune-pictures");
    QCustomPlot plot;
    const QImage drawn = drawAutoPlot(plot, plotOf(28));
    EXPECT_EQ(drawn, drawAutoPlot(plotOf(28)));
    ASSERT_EQ(plot.axisRectCount(), 2);
    const QRect top = plot.axisRect(0)->rect();
    const std::string path = (dir.path() / "tune.png").string();
    writePng(path, drawn);
    const QImage back(QString::fromStdString(path));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(1000, 760));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));

    const std::vector<int> rings = columnsOf(back, top, kRingsFill);
    const std::vector<int> chosen = columnsOf(back, top, kChosen);
    ASSERT_FALSE(rings.empty());
    ASSERT_FALSE(chosen.empty());
    EXPECT_GT(rings.front(), chosen.back());
    // Text was drawn: the titles' dark pixels above the panel.
    int dark = 0;
    for (int y = 0; y < top.top(); ++y)
        for (int x = 0; x < back.width(); ++x) dark += back.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 200);

    // A loop that never rang has no shaded region. Drawn on the same plot,
    // as a window would redraw it, each chart replaces the one before.
    const QImage never = drawAutoPlot(plot, plotOf(std::nullopt));
    ASSERT_EQ(plot.axisRectCount(), 2);
    EXPECT_TRUE(columnsOf(never, plot.axisRect(0)->rect(), kRingsFill).empty());
    EXPECT_EQ(drawAutoPlot(plot, plotOf(28)), drawn);
}

TEST(AutoPicture, AFolderThatCannotTakeThePictureIsNamed)
{
    const PictureSupport drawing;
    ScratchDir dir("tune-pictures");
    const std::string path = (dir.path() / "missing" / "tune.png").string();
    try {
        writePng(path, drawAutoPlot(plotOf(28)));
        FAIL() << "written";
    } catch (const analysis::PictureWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

// A record tracked at 40 counts/s, polled ten times a second for three
// minutes: the error a sine of `amplitude` arcsec and `period` s with 0.3
// arcsec of noise, in whole counts.
analysis::TrackingSpectrum recordOf(double amplitude, double period)
{
    const double sidSpeed = 40, arcsecPerCount = 15 / sidSpeed;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<analysis::RecordSample> r;
    for (int k = 0; k < 1800; ++k) {
        const double t = k / 10.0;
        const double err = (amplitude * std::sin(2 * M_PI * t / period) + noise(rng)) / arcsecPerCount;
        const auto sid = std::int32_t(std::lround(t * sidSpeed));
        r.push_back({sid, std::int32_t(std::lround(sid + err))});
    }
    return analysis::analyseTracking(r, sidSpeed);
}

// The columns of the spectrum panel holding a component's mark or label:
// red, as nothing else there is but the legend's sample of a mark.
std::vector<int> markColumns(const QImage& img, QCPAxisRect* panel)
{
    const auto red = [](QColor c) { return c.red() > 140 && c.green() < 90 && c.blue() < 90; };
    std::vector<QRect> legends;
    for (int i = 0; i < panel->insetLayout()->elementCount(); ++i)
        legends.push_back(panel->insetLayout()->elementAt(i)->outerRect());
    const auto inLegend = [&](int x, int y) {
        return std::any_of(legends.begin(), legends.end(), [&](const QRect& r) { return r.contains(x, y); });
    };
    const QRect r = panel->rect();
    std::vector<int> out;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (red(img.pixelColor(x, y)) && !inLegend(x, y)) {
                out.push_back(x);
                break;
            }
    return out;
}

// The record's picture with the columns of its marks.
std::vector<int> marksOf(const analysis::TrackingSpectrum& s)
{
    QCustomPlot plot;
    const QImage img = drawRecordPlot(plot, s, 'A');
    EXPECT_EQ(plot.axisRectCount(), 2);
    return markColumns(img, plot.axisRect(plot.axisRectCount() - 1));
}

TEST(RecordPicture, ComponentsAreMarkedWhereTheirPeriodIsAndNoiseIsNot)
{
    const PictureSupport drawing;
    const analysis::TrackingSpectrum sine = recordOf(2, 8), slow = recordOf(2, 30), still = recordOf(0, 8);
    ASSERT_EQ(sine.components.size(), 1u);
    ASSERT_EQ(slow.components.size(), 1u);
    ASSERT_TRUE(still.components.empty());
    const std::vector<int> at8 = marksOf(sine);
    const std::vector<int> at30 = marksOf(slow);
    ASSERT_FALSE(at8.empty());
    ASSERT_FALSE(at30.empty());
    EXPECT_LT(at8.front(), at30.front()); // the longer period lies to the right
    EXPECT_TRUE(marksOf(still).empty());

    ScratchDir dir("tune-pictures");
    const std::string path = (dir.path() / "rec.png").string();
    writePng(path, drawRecordPlot(sine, 'A'));
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(1000, 760));
}

} // namespace
