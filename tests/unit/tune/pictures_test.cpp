// SPDX-License-Identifier: GPL-3.0-or-later
// The --auto picture drawn without a display, written as PNG and read back:
// where the loop rings is shaded beyond the chosen gains, never before them.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "analysis/picture.h"
#include "pictures.h"
#include "scratch_dir.h"

namespace {

using namespace tune;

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

// The columns of the top panel holding a pixel of this colour.
std::vector<int> columnsOf(const QImage& img, const QColor& c)
{
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 70; y < 390; ++y)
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
    const QImage drawn = drawAutoPlot(plotOf(28));
    const std::string path = (dir.path() / "tune.png").string();
    writePng(path, drawn);
    const QImage back(QString::fromStdString(path));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(1000, 760));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));

    const std::vector<int> rings = columnsOf(back, kRingsFill);
    const std::vector<int> chosen = columnsOf(back, kChosen);
    ASSERT_FALSE(rings.empty());
    ASSERT_FALSE(chosen.empty());
    EXPECT_GT(rings.front(), chosen.back());
    // Text was drawn: the title's dark pixels above the panels.
    int dark = 0;
    for (int y = 10; y < 35; ++y)
        for (int x = 90; x < 600; ++x) dark += back.pixelColor(x, y).lightness() < 100;
    EXPECT_GT(dark, 200);

    // A loop that never rang has no shaded region.
    EXPECT_TRUE(columnsOf(drawAutoPlot(plotOf(std::nullopt)), kRingsFill).empty());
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

// The columns of the spectrum panel holding a component's mark.
std::vector<int> markColumns(const QImage& img)
{
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 400; y < 630; ++y)
            if (img.pixelColor(x, y) == kComponent) {
                out.push_back(x);
                break;
            }
    return out;
}

TEST(RecordPicture, ComponentsAreMarkedWhereTheirPeriodIsAndNoiseIsNot)
{
    const PictureSupport drawing;
    const analysis::TrackingSpectrum sine = recordOf(2, 8), slow = recordOf(2, 30), still = recordOf(0, 8);
    ASSERT_EQ(sine.components.size(), 1u);
    ASSERT_EQ(slow.components.size(), 1u);
    ASSERT_TRUE(still.components.empty());
    const std::vector<int> at8 = markColumns(drawRecordPlot(sine, 'A'));
    const std::vector<int> at30 = markColumns(drawRecordPlot(slow, 'A'));
    ASSERT_FALSE(at8.empty());
    ASSERT_FALSE(at30.empty());
    EXPECT_LT(at8.front(), at30.front()); // the longer period lies to the right
    EXPECT_TRUE(markColumns(drawRecordPlot(still, 'A')).empty());

    ScratchDir dir("tune-pictures");
    const std::string path = (dir.path() / "rec.png").string();
    writePng(path, drawRecordPlot(sine, 'A'));
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(1000, 760));
}

} // namespace
