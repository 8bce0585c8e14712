// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "analysis/picture.h"
#include "app/TForm1.h"
#include "charts/image.h"
#include "charts/parts.h"
#include "settings/numbers.h"

namespace {

struct BandStyle {
    analysis::LiveBand band;
    const char* name;
    QColor colour;
};
// Light tints, opaque: a band lies on the white of the plot, and a fill
// that blends costs a repaint a millisecond more than one that covers.
QColor tint(int r, int g, int b, int alpha)
{
    const auto over = [alpha](int c) { return 255 - (255 - c) * alpha / 255; };
    return QColor(over(r), over(g), over(b));
}
const BandStyle kBands[] = {
    {analysis::LiveBand::Tracking, "TRACKING", tint(0, 170, 0, 45)},
    {analysis::LiveBand::Moving, "MOVING", tint(255, 150, 0, 80)},
    {analysis::LiveBand::Guiding, "GUIDING", tint(0, 110, 255, 70)},
    {analysis::LiveBand::Stopped, "STOPPED", tint(110, 110, 110, 60)},
    {analysis::LiveBand::ErrorHalt, "ERROR HALT", tint(230, 0, 0, 90)},
};
const char* const kSpanNames[] = {"10 s", "30 s", "1 min", "5 min", "10 min"};
static_assert(std::size(kSpanNames) == std::size(analysis::kLiveSpans));
enum ViewIndex { kCurves, kSpectrum };

void setCurve(QCPGraph* graph, const analysis::CurvePoints& c)
{
    graph->setData(charts::qvec(c.keys), charts::qvec(c.values), true);
}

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

    Views = new QStackedWidget;
    Views->setObjectName(QStringLiteral("Views"));
    Views->addWidget(makeCurvesPage());
    Views->addWidget(makeSpectrumPage());

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(Views, 1);

    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { form_.guarded([this] { drawNext(); }); });
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] { form_.guarded([this] { repaintNow(); }); });
    connect(&work_, &QFutureWatcher<analysis::LiveResult>::finished, this,
            [this] { form_.guarded([this] { workFinished(); }); });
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

QWidget* LivePlotWindow::makeCurvesPage()
{
    CurvesPage = new QWidget;
    CurvesPage->setObjectName(QStringLiteral("CurvesPage"));
    CurvesPage->setAutoFillBackground(true);
    QPalette white = CurvesPage->palette();
    white.setColor(QPalette::Window, Qt::white);
    CurvesPage->setPalette(white);

    TextStats = new QLabel;
    TextStats->setObjectName(QStringLiteral("TextStats"));
    TextStats->setAlignment(Qt::AlignCenter);
    TextStats->setTextFormat(Qt::PlainText);
    QFont statsFont = font();
    statsFont.setPointSize(10);
    TextStats->setFont(statsFont);

    // One plot a curve, so that a repaint is three small replots, each
    // after its own tick, rather than one large replot that lengthens one.
    PlotError = addCurvePlot(0, QStringLiteral("Tracking error (arcsec)"), GraphError, QColor(0, 0, 255));
    PlotPosition = addCurvePlot(1, QStringLiteral("Position (steps)"), GraphPosition, QColor(220, 0, 0));
    PlotSpeed = addCurvePlot(2, QStringLiteral("Speed (steps/s)"), GraphSpeed, QColor(0, 128, 0));
    PlotError->xAxis->setTickLabels(false);
    PlotPosition->xAxis->setTickLabels(false);
    PlotSpeed->xAxis->setLabel(QStringLiteral("seconds (sidereal clock)"));

    // The bands' legend, which never changes: plain widgets, not replotted.
    auto* legend = new QHBoxLayout;
    legend->addStretch(1);
    for (const BandStyle& b : kBands) {
        QPixmap swatch(16, 10);
        swatch.fill(b.colour);
        auto* mark = new QLabel;
        mark->setPixmap(swatch);
        legend->addWidget(mark);
        legend->addWidget(new QLabel(QString::fromLatin1(b.name)));
        legend->addSpacing(10);
    }
    legend->addStretch(1);

    auto* page = new QVBoxLayout(CurvesPage);
    page->setContentsMargins(0, 4, 0, 4);
    page->setSpacing(0);
    page->addWidget(TextStats);
    for (QCustomPlot* p : {PlotError, PlotPosition, PlotSpeed}) page->addWidget(p, 1);
    page->addLayout(legend);
    return CurvesPage;
}

QCustomPlot* LivePlotWindow::addCurvePlot(int row, const QString& label, QCPGraph*& curve, const QColor& colour)
{
    auto* plot = new QCustomPlot;
    plot->setObjectName(QStringLiteral("PlotCurve%1").arg(row));
    plot->setAutoAddPlottableToLegend(false);
    plot->addLayer(QStringLiteral("bands"), plot->layer(QStringLiteral("grid")), QCustomPlot::limBelow);
    // Hairlines and axis-parallel fills gain nothing from antialiasing but
    // cost; the text stays smooth.
    plot->setNotAntialiasedElements(QCP::aeAll);
    // The overlay layer holds nothing here; as a buffer of its own it would
    // be cleared and blended over the whole plot at every replot.
    plot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    QCPAxis* x = plot->xAxis;
    QCPAxis* y = plot->yAxis;
    QCPAxis* bandAxis = plot->yAxis2;
    y->setLabel(label);
    bandAxis->setRange(0, 1);
    for (std::size_t k = 0; k < std::size(kBands); ++k) {
        QCPGraph* g = plot->addGraph(x, bandAxis);
        g->setLayer(QStringLiteral("bands"));
        g->setName(QString::fromLatin1(kBands[k].name));
        g->setPen(Qt::NoPen);
        g->setBrush(kBands[k].colour);
        bands_[std::size_t(row)][k] = g;
    }
    curve = plot->addGraph(x, y);
    // A hairline: a wider pen is stroked as a polygon, a hundred times
    // slower over ten minutes of samples.
    curve->setPen(charts::hairline(colour));
    return plot;
}

QWidget* LivePlotWindow::makeSpectrumPage()
{
    SpectrumPage = new QWidget;
    SpectrumPage->setObjectName(QStringLiteral("SpectrumPage"));
    SpectrumPage->setAutoFillBackground(true);
    SpectrumPlot = new QCustomPlot;
    SpectrumPlot->setObjectName(QStringLiteral("SpectrumPlot"));
    SpectrumPlot->setAutoAddPlottableToLegend(false);
    SpectrumPlot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeFills);
    SpectrumPlot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);

    QFont titleFont = font();
    titleFont.setPointSize(10);
    TextSpectrum = new QCPTextElement(SpectrumPlot, QString(), titleFont);
    SpectrumPlot->plotLayout()->insertRow(0);
    SpectrumPlot->plotLayout()->addElement(0, 0, TextSpectrum);

    Spectrum = charts::addSpectrum(SpectrumPlot->axisRect());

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
    if (spectrumView()) spacing = analysis::liveSpectrumSpacingMs(form_.interval1, form_.delay100);
    const qint64 wait = sinceRepaint_.isValid() ? std::max<qint64>(0, spacing - sinceRepaint_.elapsed()) : 0;
    repaintTimer_.start(int(wait));
}

void LivePlotWindow::repaintNow()
{
    repaintTimer_.stop();
    sinceRepaint_.restart();
    if (ButtonPause->isChecked()) return;
    request(spectrumView());
}

void LivePlotWindow::request(bool spectrum)
{
    // The window knows no mount file: the DC motor calculator's fields name
    // the periods when they describe the mount that was tracked.
    const settings::TMYSETTINGS& s = form_.mySettings;
    const auto value = [](std::int32_t thousandths) { return settings::fromThousandths(thousandths); };
    const analysis::CalculatorFields fields{value(s.setting_DCteethNum), value(s.setting_DCteethAdv),
                                            value(s.setting_DCreductor), value(s.setting_DCgears),
                                            value(s.setting_DCcounts)};
    Request r;
    r.job = analysis::liveJob(form_.liveBuffer, spanSeconds(), spectrum,
                              plotColumns(spectrum ? SpectrumPlot : PlotError), fields);
    r.span = ComboSpan->currentText();
    r.generation = generation_;
    if (working_)
        waiting_ = std::move(r); // a newer span replaces an older one waiting
    else
        start(std::move(r));
}

void LivePlotWindow::start(Request r)
{
    working_ = true;
    doing_ = {{}, r.span, r.generation};
    doing_.job.spectrum = r.job.spectrum;
    doing_.job.spanSeconds = r.job.spanSeconds;
    // Pure code on its own copy: no widget, no port, nothing shared. At idle
    // priority: on two cores a spectrum that took its share of the CPU from
    // the poll would lengthen a tick.
    work_.setFuture(QtConcurrent::run([job = std::move(r.job)] {
        const struct IdleWhileHere {
            IdleWhileHere() { QThread::currentThread()->setPriority(QThread::IdlePriority); }
            ~IdleWhileHere() { QThread::currentThread()->setPriority(QThread::NormalPriority); }
        } idle;
        try {
            return analysis::runLiveJob(job);
        } catch (const std::exception& e) {
            analysis::LiveResult failed;
            failed.spectrum = job.spectrum;
            failed.analysed.problem = std::string("The spectrum could not be analysed: ") + e.what();
            failed.chart = analysis::spectrumChart(failed.analysed, job.columns);
            return failed;
        }
    }));
}

void LivePlotWindow::workFinished()
{
    working_ = false;
    analysis::LiveResult r = work_.future().takeResult();
    // A record cleared since is not shown; while paused the display stands
    // still, but for a spectrum never drawn.
    const bool held = ButtonPause->isChecked() && (!r.spectrum || spectrumDrawn_);
    if (doing_.generation == generation_ && !held) {
        if (r.spectrum)
            drawSpectrum(std::move(r), doing_.span);
        else
            drawView(std::move(r), doing_.span, doing_.job.spanSeconds);
    }
    if (waiting_) {
        Request next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
}

void LivePlotWindow::later(QObject* target, std::function<void()> step)
{
    const auto waiting = std::find_if(steps_.begin(), steps_.end(), [&](const Step& s) { return s.target == target; });
    if (waiting != steps_.end())
        waiting->run = std::move(step);
    else
        steps_.push_back({target, std::move(step)});
}

void LivePlotWindow::replotLater(QCustomPlot* plot)
{
    later(plot, [this, plot] {
        plot->replot();
        alignMargins(plot);
    });
}

void LivePlotWindow::drawSteps()
{
    // The first now, the others each after the next timer due: at the
    // fastest poll rate a tick is always due, so each follows a tick of its
    // own and no tick waits for more than one.
    drawNext();
}

void LivePlotWindow::drawNext()
{
    if (steps_.empty()) return;
    const std::function<void()> run = std::move(steps_.front().run);
    steps_.pop_front();
    run();
    if (!steps_.empty()) stepTimer_.start(1);
}

void LivePlotWindow::drawAll()
{
    while (!steps_.empty()) drawNext();
    stepTimer_.stop();
}

void LivePlotWindow::alignMargins(QCustomPlot* p)
{
    // The three curves share the time axis: their plotting areas start at
    // the widest left margin any of them has needed.
    if (p == SpectrumPlot) return;
    const int left = p->axisRect()->margins().left();
    if (left <= curveMargin_) return;
    curveMargin_ = left;
    for (QCustomPlot* c : {PlotError, PlotPosition, PlotSpeed}) {
        c->axisRect()->setMinimumMargins(QMargins(curveMargin_, 0, 0, 0));
        if (c != p) replotLater(c);
    }
}

int LivePlotWindow::plotColumns(const QCustomPlot* plot) const
{
    // The axis rectangle's width once laid out, the widget's before.
    int width = plot->axisRectCount() > 0 ? plot->axisRect()->width() : 0;
    if (width <= 0) width = plot->width();
    return int(std::ceil(std::max(width, 100) * plot->devicePixelRatioF()));
}

void LivePlotWindow::drawSpectrum(analysis::LiveResult r, const QString& span)
{
    spectrum_ = std::move(r.analysed);
    const analysis::SpectrumChart& chart = r.chart;
    charts::showSpectrum(Spectrum, chart);
    TextSpectrum->setText(QStringLiteral("Spectrum of the last ") + span + QStringLiteral(" of tracking"));
    QStringList lines;
    for (const std::string& line : chart.text) lines << QString::fromStdString(line);
    later(TextTable, [this, text = lines.join(QLatin1Char('\n'))] { TextTable->setPlainText(text); });
    replotLater(SpectrumPlot);
    drawSteps();
    spectrumDrawn_ = true;
    ++repaints_;
}

void LivePlotWindow::drawView(analysis::LiveResult r, const QString& span, double seconds)
{
    view_ = std::move(r.view);
    const analysis::LiveView& v = view_;
    setCurve(GraphError, r.error);
    setCurve(GraphPosition, r.position);
    setCurve(GraphSpeed, r.speed);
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
    for (QCustomPlot* p : {PlotError, PlotPosition, PlotSpeed}) p->xAxis->setRange(from, from + seconds);
    PlotError->yAxis->setRange(valueRange(v.error, v.sidereal ? 1 : 10));
    PlotError->yAxis->setLabel(v.sidereal ? QStringLiteral("Tracking error (arcsec)")
                                          : QStringLiteral("Position from the first (steps)"));
    PlotPosition->yAxis->setRange(valueRange(v.position, 10));
    PlotSpeed->yAxis->setRange(valueRange(v.speed, 10));

    const analysis::LiveStatsTexts t = analysis::liveStatsTexts(v, form_.decimalSep());
    const QString gap = QStringLiteral("      ");
    TextStats->setText(QStringLiteral("Over the last ") + span + QStringLiteral(":") + gap +
                       QString::fromStdString(t.mean) + gap + QString::fromStdString(t.sigma) + gap +
                       QString::fromStdString(t.peakToPeak) + gap + QString::fromStdString(t.count));
    for (QCustomPlot* p : {PlotError, PlotPosition, PlotSpeed}) replotLater(p);
    drawSteps();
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
        request(true);
}

void LivePlotWindow::ButtonPauseClick()
{
    if (!ButtonPause->isChecked()) repaintNow();
}

void LivePlotWindow::ButtonClearClick()
{
    form_.liveBuffer.clear();
    ++generation_; // what the worker makes of the old record is not shown
    // Nothing to draw: no worker needed.
    drawView(analysis::runLiveJob(analysis::liveJob(form_.liveBuffer, spanSeconds(), false, plotColumns(PlotError))),
             ComboSpan->currentText(), spanSeconds());
    if (spectrumView()) request(true);
}

void LivePlotWindow::ButtonSaveCsvClick()
{
    const std::optional<QString> path = form_.askFileName(
        true, QStringLiteral("SAVE LIVE PLOT SAMPLES AS"),
        QStringLiteral("CSV files (*.csv)|*.csv|All the files (*.*)|*"), QStringLiteral("csv"), csvFileName_);
    if (!path) return;
    // Throws a FileWriteError naming the file and the reason to the error
    // boundary; an older file of that name is left whole.
    analysis::writeLiveCsv(QFile::encodeName(*path).toStdString(), form_.liveBuffer);
}

void LivePlotWindow::ButtonSavePictureClick()
{
    const std::optional<QString> path =
        form_.askFileName(true, QStringLiteral("SAVE LIVE PLOT PICTURE AS"), QStringLiteral("PNG files (*.png)|*.png"),
                          QStringLiteral("png"), pictureFileName_);
    if (!path) return;
    // The page as shown: the curves with their statistics and legend, or the
    // spectrum with its table, every replot still waiting done first. The
    // picture is written whole or not at all, as the analysis pictures are
    // (QCustomPlot's own savePng writes in place).
    drawAll();
    const QPixmap pixmap = spectrumView() ? SpectrumPage->grab() : CurvesPage->grab();
    // Any name without a picture extension gets ".png".
    charts::writeImage(analysis::pictureTarget(QFile::encodeName(*path).toStdString(), 3), pixmap.toImage());
}
