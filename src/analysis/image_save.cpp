// SPDX-License-Identifier: GPL-3.0-or-later
// "Save Image": the picture of Image1 as JPEG, BMP or PNG.

#include <QFile>
#include <QPixmap>

#include "analysis/graph.h"
#include "analysis/picture.h"
#include "app/TForm1.h"
#include "charts/image.h"

namespace {

// The picture shown, or a white one of the same size before any graph.
analysis::RgbImage shownPicture(const QLabel* image)
{
    const QPixmap pixmap = image->pixmap();
    if (pixmap.isNull()) return analysis::blankPicture(image->width(), image->height());
    return charts::rgbImage(pixmap.toImage());
}

} // namespace

void TForm1::ButtonImageSaveClick()
{
    const std::optional<QString> path =
        askFileName(true, QStringLiteral("SAVE ANALYZE PICTURE AS"),
                    QStringLiteral("JPG format (*.jpg)|*.jpg|BMP format (*.bmp)|*.bmp|PNG format (*.png)|*.png"),
                    QStringLiteral("jpg"), savePictureFileName, &savePictureFilterIndex);
    if (!path) return;
    const analysis::PictureTarget target =
        analysis::pictureTarget(QFile::encodeName(*path).toStdString(), savePictureFilterIndex);
    // A picture that cannot be written is reported: the user must not
    // believe it saved. The message reaches the error boundary.
    analysis::writePicture(target, shownPicture(Image1));
}
