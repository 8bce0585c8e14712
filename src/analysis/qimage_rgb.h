// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A QImage as the picture encoders take it: 8-bit RGB rows, no padding. The
// one conversion for every picture drawn with Qt.

#include <QImage>

#include <algorithm>
#include <cstddef>

#include "analysis/picture.h"

namespace analysis {

inline RgbImage rgbImageOf(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbImage out;
    out.width = rgb.width();
    out.height = rgb.height();
    const std::size_t row = std::size_t(out.width) * 3;
    out.rgb.resize(row * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::copy_n(rgb.constScanLine(y), row, out.rgb.begin() + std::ptrdiff_t(row) * y);
    return out;
}

} // namespace analysis
