#include "liveplot/live_plot.h"

#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "analysis/picture.h"
#include "app/TForm1.h"
#include "settings/numbers.h"

namespace {

struct BandStyle {
    analysis::LiveBand band;
    const char* name;
    QColor colour;
};
const BandStyle kBands[] = {
    {analysis::LiveBand::Tracking, "TRACKING", QColor(0, 170, 0, 45)},
    {analysis::LiveBand::Moving, "MOVING", QColor(255, 150, 0, 80)},
    {analysis::LiveBand::Guiding, "GUIDING", QColor(0, 110, 255, 70)},
    {analysis::LiveBand::Stopped, "STOPPED", QColor(110, 110, 110, 60)},
    {analysis::LiveBand::ErrorHalt, "ERROR HALT", QColor(230, 0, 0, 90)},
};
const char* const kSpanNames[] = {"10 s", "30 s", "1 min", "5 min", "10 min"};
static_assert(std::size(kSpanNames) == std::size(analysis::kLiveSpans));
enum ViewIndex { kCurves, kSpectrum };

QPen hairline(const QColor& colour, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, 1, style);
    pen.setCosmetic(true);
    return pen;
}

QVector<double> qvec(const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); }

// The finite values with a tenth of their range on each side; a flat or
// empty curve gets `halfWidth` around its value.
QCPRange valueRange(const std::vector<double>& v, double halfWidth)
{
    double lo = INFINITY, hi = -INFINITY;
    for (double x : v) {
        if (!std::isfinite(x)) continue;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (!(lo <= hi)) return {-halfWidth, halfWidth};
    const double margin = std::max((hi - lo) / 10, halfWidth / 10);
    if (hi - lo < halfWidth) {
        const double mid = (hi + lo) / 2;
        return {mid - halfWidth, mid + halfWidth};
    }
    return {lo - margin, hi + margin};
}

} // namespace

LivePlotWindow::LivePlotWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form)
{
    setObjectName(QStringLiteral("LivePlotWindow"));
    setWindowTitle(QStringLiteral("ZARPO live plot"));
    resize(900, 660);

    auto* spanLabel = new QLabel(QStringLiteral("Span:"));
    ComboSpan = new QComboBox;
    ComboSpan->setObjectName(QStringLiteral("ComboSpan"));
    for (const char* s : kSpanNames) ComboSpan->addItem(QString::fromUtf8(s));
    ComboSpan->setCurrentIndex(2); // a minute: long enough for a sigma, short enough to follow a change
    auto* viewLabel = new QLabel(QStringLiteral("View:"));
    ComboView = new QComboBox;
    ComboView->setObjectName(QStringLiteral("ComboView"));
    ComboView->addItem(QStringLiteral("Curves"));
    ComboView->addItem(QStringLiteral("Spectrum"));
    ComboView->setToolTip(QStringLiteral("Spectrum: the periodic components of the span's tracking error "
                                         "(the newest activation, up to ten minutes)"));
    ButtonPause = new QPushButton(QStringLiteral("Pause"));
    ButtonPause->setObjectName(QStringLiteral("ButtonPause"));
    ButtonPause->setCheckable(true);
    ButtonPause->setToolTip(QStringLiteral("The display stands still; recording goes on"));
    ButtonClear = new QPushButton(QStringLiteral("Clear"));
    ButtonClear->setObjectName(QStringLiteral("ButtonClear"));
    ButtonSaveCsv = new QPushButton(QStringLiteral("Save as CSV..."));
    ButtonSaveCsv->setObjectName(QStringLiteral("ButtonSaveCsv"));
    ButtonSaveCsv->setToolTip(QStringLiteral("The whole record: the last ten minutes"));
    ButtonSavePicture = new QPushButton(QStringLiteral("Save picture..."));
    ButtonSavePicture->setObjectName(QStringLiteral("ButtonSavePicture"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(spanLabel);
    controls->addWidget(ComboSpan);
    controls->addSpacing(12);
    controls->addWidget(viewLabel);
    controls->addWidget(ComboView);
    controls->addStretch(1);
    for (QPushButton* b : {ButtonPause, ButtonClear, ButtonSaveCsv, ButtonSavePicture}) controls->addWidget(b);

    Plot = new QCustomPlot;
    Plot->setObjectName(QStringLiteral("Plot"));
    Plot->setAutoAddPlottableToLegend(false);
    Plot->plotLayout()->clear();
    Plot->addLayer(QStringLiteral("bands"), Plot->layer(QStringLiteral("grid")), QCustomPlot::limBelow);

    QFont statsFont = font();
    statsFont.setPointSize(10);
    TextStats = new QCPTextElement(Plot, QString(), statsFont);
    Plot->plotLayout()->addElement(0, 0, TextStats);
    auto* margins = new QCPMarginGroup(Plot);
    rects_[0] = addCurveRect(1, QStringLiteral("Tracking error (arcsec)"), GraphError, QColor(0, 0, 255));
    rects_[1] = addCurveRect(2, QStringLiteral("Position (steps)"), GraphPosition, QColor(220, 0, 0));
    rects_[2] = addCurveRect(3, QStringLiteral("Speed (steps/s)"), GraphSpeed, QColor(0, 128, 0));
    for (QCPAxisRect* r : rects_) r->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rects_[0]->axis(QCPAxis::atBottom)->setTickLabels(false);
    rects_[1]->axis(QCPAxis::atBottom)->setTickLabels(false);
    rects_[2]->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("seconds (sidereal clock)"));

    auto* legend = new QCPLegend;
    Plot->plotLayout()->addElement(4, 0, legend);
    legend->setLayer(QStringLiteral("legend"));
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    for (QCPGraph* g : bands_[0]) g->addToLegend(legend);
    Plot->plotLayout()->setRowStretchFactor(0, 0.001);
    Plot->plotLayout()->setRowStretchFactor(4, 0.001);

    Views = new QStackedWidget;
    Views->setObjectName(QStringLiteral("Views"));
    Views->addWidget(Plot);
    Views->addWidget(makeSpectrumPage());

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(Views, 1);

    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { form_.guarded([this] { repaintNow(); }); });
    const auto on = [this](auto* sender, auto signal, void (LivePlotWindow::*handler)()) {
        connect(sender, signal, this, [this, handler] { form_.guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ComboSpan, &QComboBox::currentIndexChanged, &LivePlotWindow::ComboSpanChange);
    on(ComboView, &QComboBox::currentIndexChanged, &LivePlotWindow::ComboViewChange);
    on(ButtonPause, &QPushButton::clicked, &LivePlotWindow::ButtonPauseClick);
    on(ButtonClear, &QPushButton::clicked, &LivePlotWindow::ButtonClearClick);
    on(ButtonSaveCsv, &QPushButton::clicked, &LivePlotWindow::ButtonSaveCsvClick);
    on(ButtonSavePicture, &QPushButton::clicked, &LivePlotWindow::ButtonSavePictureClick);
}

QCPAxisRect* LivePlotWindow::addCurveRect(int row, const QString& label, QCPGraph*& curve, const QColor& colour)
{
    auto* r = new QCPAxisRect(Plot);
    Plot->plotLayout()->addElement(row, 0, r);
    QCPAxis* x = r->axis(QCPAxis::atBottom);
    QCPAxis* y = r->axis(QCPAxis::atLeft);
    QCPAxis* bandAxis = r->axis(QCPAxis::atRight);
    r->axis(QCPAxis::atTop)->setVisible(false);
    y->setLabel(label);
    bandAxis->setRange(0, 1);
    bandAxis->setVisible(false);
    for (std::size_t k = 0; k < std::size(kBands); ++k) {
        QCPGraph* g = Plot->addGraph(x, bandAxis);
        g->setLayer(QStringLiteral("bands"));
        g->setName(QString::fromLatin1(kBands[k].name));
        g->setPen(Qt::NoPen);
        g->setBrush(kBands[k].colour);
        bands_[std::size_t(row - 1)][k] = g;
    }
    curve = Plot->addGraph(x, y);
    // A hairline: a wider pen is stroked as a polygon, a hundred times
    // slower over ten minutes of samples.
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    curve->setPen(pen);
    return r;
}

QWidget* LivePlotWindow::makeSpectrumPage()
{
    SpectrumPage = new QWidget;
    SpectrumPage->setObjectName(QStringLiteral("SpectrumPage"));
    SpectrumPage->setAutoFillBackground(true);
    SpectrumPlot = new QCustomPlot;
    SpectrumPlot->setObjectName(QStringLiteral("SpectrumPlot"));
    SpectrumPlot->setAutoAddPlottableToLegend(false);

    QFont titleFont = font();
    titleFont.setPointSize(10);
    TextSpectrum = new QCPTextElement(SpectrumPlot, QString(), titleFont);
    SpectrumPlot->plotLayout()->insertRow(0);
    SpectrumPlot->plotLayout()->addElement(0, 0, TextSpectrum);

    // Periods span three decades and more: a logarithmic axis.
    QCPAxis* x = SpectrumPlot->xAxis;
    x->setScaleType(QCPAxis::stLogarithmic);
    // Ticks at 1, 2 and 5 of each decade: a period is read off at a glance.
    QSharedPointer<QCPAxisTickerText> ticks(new QCPAxisTickerText);
    for (double decade = 0.01; decade < 1e5; decade *= 10)
        for (double m : {1, 2, 5}) ticks->addTick(m * decade, QString::number(m * decade, 'g', 6));
    ticks->setSubTickCount(0);
    x->setTicker(ticks);
    x->setLabel(QStringLiteral("period (s)"));
    SpectrumPlot->yAxis->setLabel(QStringLiteral("amplitude (arcsec)"));

    GraphThreshold = SpectrumPlot->addGraph();
    GraphThreshold->setName(
        QString::fromStdString(settings::formatFixed(analysis::kSpectrumDetection, 0, '.') + " \u00d7 noise floor"));
    GraphThreshold->setPen(hairline(QColor(150, 150, 150), Qt::DashLine));
    GraphFloor = SpectrumPlot->addGraph();
    GraphFloor->setName(QStringLiteral("noise floor"));
    GraphFloor->setPen(hairline(QColor(150, 150, 150)));
    GraphSpectrum = SpectrumPlot->addGraph();
    GraphSpectrum->setName(QStringLiteral("amplitude spectrum"));
    GraphSpectrum->setPen(hairline(QColor(0, 0, 255)));
    GraphComponents = SpectrumPlot->addGraph();
    GraphComponents->setName(QStringLiteral("periodic components"));
    GraphComponents->setLineStyle(QCPGraph::lsNone);
    GraphComponents->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QColor(220, 0, 0), 8));
    for (QCPGraph* g : {GraphSpectrum, GraphFloor, GraphThreshold, GraphComponents}) g->addToLegend();
    SpectrumPlot->legend->setVisible(true);
    SpectrumPlot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);

    TextTable = new QPlainTextEdit;
    TextTable->setObjectName(QStringLiteral("TextTable"));
    TextTable->setReadOnly(true);
    TextTable->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    TextTable->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    TextTable->setFixedHeight(TextTable->fontMetrics().lineSpacing() * 10 + 12);

    auto* page = new QVBoxLayout(SpectrumPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(SpectrumPlot, 1);
    page->addWidget(TextTable);
    return SpectrumPage;
}

double LivePlotWindow::spanSeconds() const
{
    const int i = std::clamp(ComboSpan->currentIndex(), 0, int(std::size(analysis::kLiveSpans)) - 1);
    return analysis::kLiveSpans[i];
}

bool LivePlotWindow::spectrumView() const { return ComboView->currentIndex() == kSpectrum; }

void LivePlotWindow::samplesArrived()
{
    if (!isVisible() || ButtonPause->isChecked() || repaintTimer_.isActive()) return;
    int spacing = analysis::liveRepaintSpacingMs(form_.interval1, form_.delay100);
    if (spectrumView()) spacing = std::max(spacing, kSpectrumRepaintMs);
    const qint64 wait = sinceRepaint_.isValid() ? std::max<qint64>(0, spacing - sinceRepaint_.elapsed()) : 0;
    repaintTimer_.start(int(wait));
}

void LivePlotWindow::repaintNow()
{
    repaintTimer_.stop();
    sinceRepaint_.restart();
    if (ButtonPause->isChecked()) return;
    if (spectrumView()) {
        analyseSpectrum();
        return;
    }
    view_ = analysis::liveView(form_.liveBuffer, spanSeconds());
    drawView();
}

void LivePlotWindow::analyseSpectrum()
{
    spectrum_ = analysis::analyseLiveSpan(form_.liveBuffer, spanSeconds());
    trainNote_.clear();
    if (spectrum_.problem.empty()) {
        // The window knows no mount file: the DC motor calculator's fields
        // name the periods when they describe the mount that was tracked.
        const settings::TMYSETTINGS& s = form_.mySettings;
        const auto value = [](std::int32_t thousandths) { return settings::fromThousandths(thousandths); };
        const analysis::CalculatorTrain train = analysis::driveTrainFromDcCalculator(
            value(s.setting_DCteethNum), value(s.setting_DCteethAdv), value(s.setting_DCreductor),
            value(s.setting_DCgears), value(s.setting_DCcounts), spectrum_.sidSpeed);
        if (train.usable) analysis::nameComponents(spectrum_, train.train);
        trainNote_ = train.note;
    }
    drawSpectrum();
}

void LivePlotWindow::drawSpectrum()
{
    const analysis::TrackingSpectrum& r = spectrum_;
    GraphSpectrum->setData(qvec(r.spectrumPeriod), qvec(r.spectrumAmplitude), true);
    GraphFloor->setData(qvec(r.spectrumPeriod), qvec(r.spectrumFloor), true);
    std::vector<double> threshold(r.spectrumFloor);
    for (double& v : threshold) v *= analysis::kSpectrumDetection;
    GraphThreshold->setData(qvec(r.spectrumPeriod), qvec(threshold), true);

    for (QCPItemText* label : componentLabels) SpectrumPlot->removeItem(label);
    componentLabels.clear();
    QVector<double> periods, amplitudes;
    for (const analysis::PeriodicComponent& c : r.components) {
        periods << c.periodS;
        amplitudes << c.amplitude;
        auto* label = new QCPItemText(SpectrumPlot);
        label->position->setCoords(c.periodS, c.amplitude);
        label->setPositionAlignment(Qt::AlignBottom | Qt::AlignHCenter);
        label->setPadding(QMargins(2, 2, 2, 6));
        label->setColor(QColor(160, 0, 0));
        std::string text = settings::formatFixed(c.periodS, c.periodS < 10 ? 2 : 1, '.') + " s";
        if (!c.name.empty()) text += "\n" + c.name;
        label->setText(QString::fromStdString(text));
        label->setTextAlignment(Qt::AlignHCenter);
        componentLabels.push_back(label);
    }
    // Sorted by period: the graph's keys must ascend.
    QVector<int> order(periods.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return periods[a] < periods[b]; });
    QVector<double> keys, values;
    for (int i : order) {
        keys << periods[i];
        values << amplitudes[i];
    }
    GraphComponents->setData(keys, values, true);

    if (r.problem.empty()) {
        SpectrumPlot->xAxis->setRange(r.shortestPeriodS, r.longestPeriodS);
        double top = 0;
        for (double v : r.spectrumAmplitude) top = std::max(top, v);
        for (double v : threshold) top = std::max(top, v);
        // Room above the highest peak for its label.
        SpectrumPlot->yAxis->setRange(0, top > 0 ? top * 1.3 : 0.1);
    } else {
        SpectrumPlot->xAxis->setRange(0.1, 200);
        SpectrumPlot->yAxis->setRange(0, 0.1);
    }
    TextSpectrum->setText(QStringLiteral("Spectrum of the last ") + ComboSpan->currentText() +
                          QStringLiteral(" of tracking"));

    QStringList lines{QString::fromStdString(analysis::spectrumSummary(r))};
    if (r.problem.empty()) {
        for (const std::string& line : analysis::componentTable(r)) lines << QString::fromStdString(line);
        lines << QString::fromStdString(trainNote_);
    }
    TextTable->setPlainText(lines.join(QLatin1Char('\n')));
    SpectrumPlot->replot();
    spectrumDrawn_ = true;
    ++repaints_;
}

void LivePlotWindow::drawView()
{
    const analysis::LiveView& v = view_;
    const QVector<double> keys = qvec(v.keys);
    GraphError->setData(keys, qvec(v.error), true);
    GraphPosition->setData(keys, qvec(v.position), true);
    GraphSpeed->setData(keys, qvec(v.speed), true);

    for (std::size_t k = 0; k < std::size(kBands); ++k) {
        QVector<double> bk, bv;
        for (const analysis::LiveBandRun& run : v.bands) {
            if (run.band != kBands[k].band) continue;
            bk << run.from << run.to << run.to;
            bv << 1 << 1 << qQNaN();
        }
        for (auto& rect : bands_) rect[k]->setData(bk, bv, true);
    }

    // A record shorter than the span fills it from the left.
    const double from = v.samples ? v.from : 0;
    for (QCPAxisRect* r : rects_) r->axis(QCPAxis::atBottom)->setRange(from, from + spanSeconds());
    rects_[0]->axis(QCPAxis::atLeft)->setRange(valueRange(v.error, v.sidereal ? 1 : 10));
    rects_[0]
        ->axis(QCPAxis::atLeft)
        ->setLabel(v.sidereal ? QStringLiteral("Tracking error (arcsec)")
                              : QStringLiteral("Position from the first (steps)"));
    rects_[1]->axis(QCPAxis::atLeft)->setRange(valueRange(v.position, 10));
    rects_[2]->axis(QCPAxis::atLeft)->setRange(valueRange(v.speed, 10));

    const analysis::LiveStatsTexts t = analysis::liveStatsTexts(v, form_.decimalSep());
    const QString gap = QStringLiteral("      ");
    TextStats->setText(QStringLiteral("Over the last ") + ComboSpan->currentText() + QStringLiteral(":") + gap +
                       QString::fromStdString(t.mean) + gap + QString::fromStdString(t.sigma) + gap +
                       QString::fromStdString(t.peakToPeak) + gap + QString::fromStdString(t.count));
    Plot->replot();
    ++repaints_;
}

void LivePlotWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    form_.guarded([this] { repaintNow(); });
}

void LivePlotWindow::ComboSpanChange()
{
    // While paused the display stands still; the span applies on resuming.
    repaintNow();
}

void LivePlotWindow::ComboViewChange()
{
    Views->setCurrentIndex(ComboView->currentIndex());
    // While paused the display stands still; a spectrum never drawn is
    // analysed once, over the record as it is.
    if (!ButtonPause->isChecked())
        repaintNow();
    else if (spectrumView() && !spectrumDrawn_)
        analyseSpectrum();
}

void LivePlotWindow::ButtonPauseClick()
{
    if (!ButtonPause->isChecked()) repaintNow();
}

void LivePlotWindow::ButtonClearClick()
{
    form_.liveBuffer.clear();
    view_ = analysis::liveView(form_.liveBuffer, spanSeconds());
    drawView();
    if (spectrumView()) analyseSpectrum();
}

void LivePlotWindow::ButtonSaveCsvClick()
{
    FileDialogRequest request;
    request.title = QStringLiteral("SAVE LIVE PLOT SAMPLES AS");
    request.startDir = form_.dialogFolder();
    request.filter = QStringLiteral("CSV files (*.csv)|*.csv|All the files (*.*)|*");
    request.defaultExt = QStringLiteral("csv");
    request.fileName = csvFileName_;
    const auto answer = form_.platform().saveFileDialog(request);
    if (!answer) return;
    csvFileName_ = answer->path;
    // Throws a FileWriteError naming the file and the reason to the error
    // boundary; an older file of that name is left whole.
    analysis::writeLiveCsv(QFile::encodeName(answer->path).toStdString(), form_.liveBuffer);
}

void LivePlotWindow::ButtonSavePictureClick()
{
    FileDialogRequest request;
    request.title = QStringLiteral("SAVE LIVE PLOT PICTURE AS");
    request.startDir = form_.dialogFolder();
    request.filter = QStringLiteral("PNG files (*.png)|*.png");
    request.defaultExt = QStringLiteral("png");
    request.fileName = pictureFileName_;
    const auto answer = form_.platform().saveFileDialog(request);
    if (!answer) return;
    pictureFileName_ = answer->path;
    // QCustomPlot draws the curves; the spectrum is taken with its table. The
    // picture is written whole or not at all, as the analysis pictures are
    // (QCustomPlot's own savePng writes in place).
    const QPixmap pixmap = spectrumView() ? SpectrumPage->grab() : Plot->toPixmap();
    const QImage shot = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    analysis::RgbImage img;
    img.width = shot.width();
    img.height = shot.height();
    img.rgb.resize(std::size_t(img.width) * std::size_t(img.height) * 3);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(img.rgb.data() + std::size_t(y) * std::size_t(img.width) * 3, shot.constScanLine(y),
                    std::size_t(img.width) * 3);
    // Any name without a picture extension gets ".png".
    analysis::writePicture(analysis::pictureTarget(QFile::encodeName(answer->path).toStdString(), 3), img);
}
