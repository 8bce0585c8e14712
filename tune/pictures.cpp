// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"

#include <cstdio>

#include <qcustomplot.h>

#include "analysis/picture.h"
#include "charts/auto_tune.h"
#include "charts/image.h"
#include "charts/record.h"
#include "record_plot.h"

namespace tune {

namespace {

// Qt's notes on how it runs without a display ("XDG_RUNTIME_DIR not set")
// are no news to the user of a command-line program; its errors are.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "zarpo-tune: %s\n", message.toLocal8Bit().constData());
}

// The same text wherever DejaVu Sans is installed (fontconfig offers a
// like face elsewhere): 9 points of the offscreen platform's 96 dpi.
void preparePlot(QCustomPlot& plot)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    plot.setFont(font);
    plot.resize(kPictureSize);
}

} // namespace

PictureSupport::PictureSupport()
{
    if (QCoreApplication::instance()) return; // the caller's own
    previous_ = qInstallMessageHandler(qtMessages);
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

PictureSupport::~PictureSupport()
{
    if (!app_) return;
    app_.reset();
    qInstallMessageHandler(previous_);
}

QImage drawAutoPlot(QCustomPlot& on, const AutoPlot& a)
{
    preparePlot(on);
    charts::drawAutoChart(on, a);
    return charts::renderImage(on, kPictureSize);
}

QImage drawAutoPlot(const AutoPlot& a)
{
    QCustomPlot plot;
    return drawAutoPlot(plot, a);
}

QImage drawRecordPlot(QCustomPlot& on, const analysis::TrackingSpectrum& s, char address)
{
    preparePlot(on);
    charts::drawRecordChart(on, recordPlot(s, address, kPictureSize.width()));
    return charts::renderImage(on, kPictureSize);
}

QImage drawRecordPlot(const analysis::TrackingSpectrum& s, char address)
{
    QCustomPlot plot;
    return drawRecordPlot(plot, s, address);
}

void writePng(const std::string& path, const QImage& image)
{
    charts::writeImage({path, analysis::PictureFormat::Png}, image);
}

} // namespace tune
