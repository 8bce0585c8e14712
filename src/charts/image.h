// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Charts as pictures: a QCustomPlot drawn offscreen into an image, and the
// one conversion of a Qt image into the core library's encoders' pixels.

#include <QImage>
#include <QSize>

#include "analysis/picture.h"

class QCustomPlot;

namespace charts {

// `plot` laid out and drawn at `size` on its background, without a window
// (a QApplication must exist; the offscreen platform serves).
QImage renderImage(QCustomPlot& plot, QSize size);

// The image's pixels as the encoders take them: RGB, row by row.
analysis::RgbImage rgbImage(const QImage& image);

// Encoded and written whole or not at all (analysis::writePicture); throws
// analysis::PictureWriteError naming the file and the reason.
void writeImage(const analysis::PictureTarget& target, const QImage& image);

} // namespace charts
