// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// zarpo-tune's pictures: the charts of src/charts (QCustomPlot) drawn
// offscreen, no window, and written as PNG by the core library's encoder,
// whole or not at all.

#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QSize>

#include "analysis/spectrum.h"
#include "auto_plot.h"

class QCustomPlot;

namespace tune {

inline const QSize kPictureSize(1000, 760);

// QCustomPlot is a widget, and widgets need an application object: one on
// the offscreen platform, so that a program without a display can draw.
// Made only when a picture is asked for; held while pictures are drawn, and
// gone before the program's statics are (Qt's own would be gone first at
// exit).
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
    std::unique_ptr<QApplication> app_;
    QtMessageHandler previous_ = nullptr;
};

// With a PictureSupport alive, kPictureSize: sigma against KP above,
// against KI below, the verdict under them (charts::drawAutoChart). Drawn
// on `plot` when given, so that its layout can be read.
QImage drawAutoPlot(const AutoPlot& plot);
QImage drawAutoPlot(QCustomPlot& on, const AutoPlot& plot);

// With a PictureSupport alive, kPictureSize: the tracking error against
// time with its drift line above, the spectrum chart below, the verdict
// under them (charts::drawRecordChart).
QImage drawRecordPlot(const analysis::TrackingSpectrum& s, char address);
QImage drawRecordPlot(QCustomPlot& on, const analysis::TrackingSpectrum& s, char address);

// Throws analysis::PictureWriteError naming the file and the reason.
void writePng(const std::string& path, const QImage& image);

} // namespace tune
