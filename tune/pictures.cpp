// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"

#include <algorithm>
#include <cstdio>

#include <QFont>

#include "analysis/picture.h"
#include "chart.h"

namespace tune {

namespace {

const QColor kSigma(20, 70, 190);
const QColor kRings(200, 30, 30);
const QColor kCeiling(220, 120, 0);
const QColor kFile(110, 110, 110);

QString q(const std::string& s) { return QString::fromStdString(s); }

// Sigma of each pair with its interval; an × on the top edge for a pair
// that rang. Returns nothing; the points carry their own marks.
void drawPoints(Chart& c, const std::vector<PlotPoint>& pts)
{
    std::vector<double> xs, ys;
    for (const PlotPoint& p : pts) {
        if (p.rang) {
            c.crossAtTop(p.gain, kRings);
            continue;
        }
        if (p.sigma.n == 0) continue;
        xs.push_back(p.gain);
        ys.push_back(p.sigma.mean);
    }
    c.line(xs, ys, QColor(kSigma.red(), kSigma.green(), kSigma.blue(), 90), 1);
    for (const PlotPoint& p : pts) {
        if (p.rang || p.sigma.n == 0) continue;
        if (p.sigma.half) c.errorBar(p.gain, p.sigma.mean - *p.sigma.half, p.sigma.mean + *p.sigma.half, kSigma);
        c.dot(p.gain, p.sigma.mean, kSigma);
    }
}

// A picture's page: 1000 × 760, white.
QImage blankPage()
{
    QImage img(1000, 760, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// The title in bold at the top, then the text font for the rest.
void startPage(QPainter& p, const std::string& title)
{
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QFont big = font;
    big.setPixelSize(16);
    big.setBold(true);
    p.setFont(big);
    p.setPen(Qt::black);
    p.drawText(QPointF(90, 28), q(title));
    p.setFont(font);
}

const PlotPoint* find(const std::vector<PlotPoint>& pts, double gain)
{
    for (const PlotPoint& p : pts)
        if (p.gain == gain) return &p;
    return nullptr;
}

} // namespace

namespace {

// Qt's notes on how it runs without a display ("XDG_RUNTIME_DIR not set")
// are no news to the user of a command-line program; its errors are.
void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "zarpo-tune: %s\n", message.toLocal8Bit().constData());
}

} // namespace

PictureSupport::PictureSupport()
{
    if (QGuiApplication::instance()) return; // the caller's own
    previous_ = qInstallMessageHandler(qtMessages);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

PictureSupport::~PictureSupport()
{
    if (!app_) return;
    app_.reset();
    qInstallMessageHandler(previous_);
}

QImage drawAutoPlot(const AutoPlot& a)
{
    QImage img = blankPage();
    QPainter p(&img);
    startPage(p, a.title);

    // Top: sigma against KP.
    Chart top(p, QRectF(90, 70, 870, 320), a.kpAxis, a.kpSigmaAxis);
    if (a.ku) top.band(*a.ku, a.kpAxis.hi, kRingsFill, QStringLiteral("rings"));
    if (a.ceiling) top.band(*a.ceiling, a.ku.value_or(a.kpAxis.hi), kMarginFill, QStringLiteral("above the margin"));
    top.axes(QStringLiteral("KP (logarithmic)"), QStringLiteral("sigma, arcsec"));
    top.title(q("sigma against KP at KI " + std::to_string(a.file.ki) +
                "; bars: 95 % interval over the runs; x: the loop rang"));
    if (a.ku) top.vline(*a.ku, kRings, Qt::SolidLine, q("Ku = KP " + tickText(*a.ku)), 0);
    if (a.ceiling) top.vline(*a.ceiling, kCeiling, Qt::DashLine, q("margin x Ku = KP " + tickText(*a.ceiling)), 1);
    drawPoints(top, a.overKp);
    if (const PlotPoint* f = find(a.overKp, a.file.kp); f && !f->rang && f->sigma.n > 0)
        top.label(f->gain, f->sigma.mean, QStringLiteral("settings"), kFile);
    if (a.chosen && a.chosen->ki == a.file.ki)
        if (const PlotPoint* c = find(a.overKp, a.chosen->kp); c && c->sigma.n > 0) {
            top.ring(c->gain, c->sigma.mean, kChosen);
        }
    if (a.chosen) top.vline(a.chosen->kp, kChosen, Qt::DotLine, q("chosen KP " + std::to_string(a.chosen->kp)), 2);

    // Bottom: sigma against KI at the chosen KP.
    Chart bottom(p, QRectF(90, 470, 870, 200), a.kiAxis, a.kiSigmaAxis);
    bottom.axes(QStringLiteral("KI (logarithmic; 0 at the left edge)"), QStringLiteral("sigma, arcsec"));
    bottom.title(q("sigma against KI at KP " + std::to_string(a.kiPanelKp)));
    drawPoints(bottom, a.overKi);
    if (a.chosen && a.chosen->kp == a.kiPanelKp) {
        if (const PlotPoint* c = find(a.overKi, a.chosen->ki); c && c->sigma.n > 0)
            bottom.ring(c->gain, c->sigma.mean, kChosen);
        bottom.vline(a.chosen->ki, kChosen, Qt::DotLine, q("chosen KI " + std::to_string(a.chosen->ki)), 0);
    }

    // The verdict, wrapped at the picture's width.
    p.setPen(Qt::black);
    p.drawText(QRectF(20, 715, 960, 40), Qt::TextWordWrap, q(a.verdict));
    p.end();
    return img;
}

QImage drawRecordPlot(const analysis::TrackingSpectrum& s, char address)
{
    QImage img = blankPage();
    QPainter p(&img);
    startPage(p, std::string("controller ") + address +
                     ": the tracking error the motor control leaves, and its periodic components");

    // Top: the error against time, and the drift fitted through it.
    double lo = 0, hi = 0;
    for (double e : s.error) lo = std::min(lo, e), hi = std::max(hi, e);
    const double end = s.seconds.empty() ? 1 : s.seconds.back();
    Chart top(p, QRectF(90, 70, 870, 260), linearAxis(0, end), linearAxis(lo, hi, 5));
    top.axes(QStringLiteral("seconds"), QStringLiteral("error, arcsec"));
    top.title(q(analysis::spectrumSummary(s)));
    top.line(s.seconds, s.error, kSigma, 1);
    top.line({0, end}, {s.driftOffset, s.driftOffset + s.driftArcsecPerMin * end / 60}, kRings, 1.5);

    // Bottom: the amplitude spectrum against the period.
    const double pLo = s.shortestPeriodS > 0 ? s.shortestPeriodS : 0.1;
    const double pHi = s.longestPeriodS > pLo ? s.longestPeriodS : pLo * 10;
    double aHi = 0;
    for (double a : s.spectrumAmplitude) aHi = std::max(aHi, a);
    for (const analysis::PeriodicComponent& c : s.components) aHi = std::max(aHi, c.amplitude);
    Chart bottom(p, QRectF(90, 400, 870, 230), logAxis(pLo, pHi), linearAxis(0, aHi > 0 ? aHi * 1.15 : 1, 5));
    bottom.axes(QStringLiteral("period, seconds (logarithmic)"), QStringLiteral("amplitude, arcsec"));
    bottom.title(q("amplitude spectrum (half the peak to peak of a sine); grey: the noise floor, dashed: " +
                   pointed("%g", analysis::kSpectrumDetection) + " times it, what a component must reach"));
    bottom.line(s.spectrumPeriod, s.spectrumFloor, kFile, 1);
    std::vector<double> detection;
    for (double f : s.spectrumFloor) detection.push_back(f * analysis::kSpectrumDetection);
    bottom.line(s.spectrumPeriod, detection, kFile, 1, Qt::DashLine);
    bottom.line(s.spectrumPeriod, s.spectrumAmplitude, kSigma, 1);
    for (const analysis::PeriodicComponent& c : s.components) {
        bottom.ring(c.periodS, c.amplitude, kComponent, 5);
        std::string label = pointed("%.2f", c.periodS) + " s: " + pointed("%.3f", c.amplitude) + "\"";
        if (!c.name.empty()) label += " " + c.name;
        bottom.label(c.periodS, c.amplitude, q(label), kComponent);
    }

    // The table's verdict under the panels.
    const std::vector<std::string> table = analysis::componentTable(s);
    std::string foot;
    for (const std::string& line : table)
        if (line.find("noise") != std::string::npos || line.find("encoder") != std::string::npos)
            foot += (foot.empty() ? "" : " ") + line;
    p.setPen(Qt::black);
    p.drawText(QRectF(20, 690, 960, 60), Qt::TextWordWrap, q(foot));
    p.end();
    return img;
}

void writePng(const std::string& path, const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    analysis::RgbImage out;
    out.width = rgb.width();
    out.height = rgb.height();
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    for (int y = 0; y < out.height; ++y) {
        const uchar* line = rgb.constScanLine(y);
        std::copy(line, line + std::size_t(out.width) * 3, out.rgb.begin() + std::ptrdiff_t(y) * out.width * 3);
    }
    analysis::writePicture({path, analysis::PictureFormat::Png}, out);
}

} // namespace tune
