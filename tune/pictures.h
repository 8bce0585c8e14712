// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// zarpo-tune's pictures: drawn with QPainter on a QImage, no window, and
// written as PNG by the core library's encoder, whole or not at all.

#include <memory>
#include <string>

#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include "analysis/spectrum.h"
#include "auto_plot.h"

namespace tune {

// The marks' colours, for whoever reads the picture back.
inline const QColor kRingsFill(255, 222, 222);  // where the loop rings
inline const QColor kMarginFill(255, 241, 214); // above the margin, below that
inline const QColor kChosen(0, 150, 60);        // the recommended gains

// Text needs Qt's font machinery, which needs an application object: one on
// the offscreen platform, so that a program without a display can draw.
// Held while pictures are drawn, and gone before the program's statics are
// (Qt's own would be gone first at exit).
class PictureSupport {
public:
    PictureSupport();
    ~PictureSupport();
    PictureSupport(const PictureSupport&) = delete;
    PictureSupport& operator=(const PictureSupport&) = delete;

private:
    // Qt keeps these for the application's life, and takes its own
    // options out of them.
    int argc_ = 3;
    char name_[11] = "zarpo-tune", option_[10] = "-platform", platform_[10] = "offscreen";
    char* argv_[4] = {name_, option_, platform_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
    QtMessageHandler previous_ = nullptr;
};

// 1000 × 760, with a PictureSupport alive: sigma against KP above, against KI below, the verdict under them.
QImage drawAutoPlot(const AutoPlot& plot);

// 1000 × 760, with a PictureSupport alive: the tracking error against time
// with its drift line above, its amplitude spectrum against the period
// (logarithmic) below, the noise floor and the components marked and named.
QImage drawRecordPlot(const analysis::TrackingSpectrum& s, char address);
inline const QColor kComponent(200, 30, 30); // a component's mark

// Throws analysis::PictureWriteError naming the file and the reason.
void writePng(const std::string& path, const QImage& image);

} // namespace tune
