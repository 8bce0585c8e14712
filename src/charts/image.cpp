// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/image.h"

#include <algorithm>

#include <qcustomplot.h>

namespace charts {

QImage renderImage(QCustomPlot& plot, QSize size)
{
    // The plot's own size too: what is laid out against it (wrapped text)
    // sees the picture's.
    if (plot.size() != size) plot.resize(size);
    return plot.toPixmap(size.width(), size.height()).toImage();
}

analysis::RgbImage rgbImage(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    analysis::RgbImage out;
    out.width = rgb.width();
    out.height = rgb.height();
    const std::size_t row = std::size_t(out.width) * 3;
    out.rgb.resize(row * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::copy_n(rgb.constScanLine(y), row, out.rgb.begin() + std::ptrdiff_t(row * std::size_t(y)));
    return out;
}

void writeImage(const analysis::PictureTarget& target, const QImage& image)
{
    analysis::writePicture(target, rgbImage(image));
}

} // namespace charts
