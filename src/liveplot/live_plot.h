// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "ZARPO live plot": the tracking error, the position and the speed of every
// accepted status reply over a chosen span, with the state letter as bands
// behind the curves and the span's statistics; or, in its Spectrum view, the
// periodic components of the span's tracking error. Thin: what it shows is
// analysis::runLiveJob of a copy of the window's LiveBuffer's span, made on a
// worker thread; the poll only appends, and repaints are coalesced by a timer.

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/live_buffer.h"
#include "analysis/live_work.h"
#include "analysis/spectrum.h"
#include "charts/spectrum.h"

class QComboBox;
class QCPGraph;
class QCPTextElement;
class QCustomPlot;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class TForm1;

class LivePlotWindow : public QWidget {
    Q_OBJECT

public:
    explicit LivePlotWindow(TForm1& form);

    // Called by the poll after each sample appended: schedules a repaint, at
    // most one per analysis::liveRepaintSpacingMs.
    void samplesArrived();
    // Asks the worker for the buffer's span now (the repaint timer's
    // handler); its result is drawn when it comes back.
    void repaintNow();

    void ComboSpanChange();
    void ComboViewChange();
    void ButtonPauseClick();
    void ButtonClearClick();
    void ButtonSaveCsvClick();
    void ButtonSavePictureClick();

    double spanSeconds() const;
    bool spectrumView() const;
    // The view drawn last; while paused it stands still.
    const analysis::LiveView& shown() const { return view_; }
    // The spectrum drawn last, named after the DC motor calculator's drive
    // train when its fields describe this mount.
    const analysis::TrackingSpectrum& shownSpectrum() const { return spectrum_; }
    // A span is on the worker, or what came back is not yet all drawn.
    bool working() const { return working_ || !steps_.empty(); }
    long repaints() const { return repaints_; }

    QComboBox* ComboSpan = nullptr;
    QComboBox* ComboView = nullptr;
    QPushButton* ButtonPause = nullptr;
    QPushButton* ButtonClear = nullptr;
    QPushButton* ButtonSaveCsv = nullptr;
    QPushButton* ButtonSavePicture = nullptr;
    QWidget* CurvesPage = nullptr; // the statistics, a plot a curve, the bands' legend
    QLabel* TextStats = nullptr;
    QCustomPlot* PlotError = nullptr;
    QCustomPlot* PlotPosition = nullptr;
    QCustomPlot* PlotSpeed = nullptr;
    QCPGraph* GraphError = nullptr;
    QCPGraph* GraphPosition = nullptr;
    QCPGraph* GraphSpeed = nullptr;

    QStackedWidget* Views = nullptr; // the curves page or the spectrum page
    QWidget* SpectrumPage = nullptr;
    QCustomPlot* SpectrumPlot = nullptr;
    charts::SpectrumGraphs Spectrum; // in SpectrumPlot: the curves, the marks and their labels
    QCPTextElement* TextSpectrum = nullptr;
    QPlainTextEdit* TextTable = nullptr; // the summary, the component table and where the names come from

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* makeCurvesPage();
    QCustomPlot* addCurvePlot(int row, const QString& label, QCPGraph*& curve, const QColor& colour);
    QWidget* makeSpectrumPage();
    // The span copied for the worker; while it works, the newest request
    // waits in its place.
    void request(bool spectrum);
    struct Request {
        analysis::LiveJob job;
        QString span;                 // the span's name, for the texts
        std::uint64_t generation = 0; // of the record: Clear makes a new one
    };
    void start(Request r);
    void workFinished();
    void drawView(analysis::LiveResult r, const QString& span, double seconds);
    void drawSpectrum(analysis::LiveResult r, const QString& span);
    // Columns of pixels the plots draw on: curves are thinned to them.
    int plotColumns(const QCustomPlot* plot) const;
    // A repaint's work in steps, the first now and each other after the next
    // due timer, so that no tick waits for more than one of them. A step for
    // a target already waiting takes its place.
    void later(QObject* target, std::function<void()> step);
    void replotLater(QCustomPlot* plot);
    void drawSteps();
    void drawNext();
    void drawAll(); // every step waiting, now
    void alignMargins(QCustomPlot* replotted);

    TForm1& form_;
    QElapsedTimer sinceRepaint_;
    analysis::LiveView view_;
    analysis::TrackingSpectrum spectrum_;
    bool spectrumDrawn_ = false;
    // At most one job on the worker; its result comes back through the
    // watcher's queued signal. A window closed meanwhile leaves the worker
    // to finish on its own copy and drop its result.
    QFutureWatcher<analysis::LiveResult> work_;
    std::optional<Request> waiting_;
    Request doing_; // the one on the worker, without its records
    std::uint64_t generation_ = 0;
    bool working_ = false;
    long repaints_ = 0;
    QString csvFileName_ = QStringLiteral("live-plot.csv");
    QString pictureFileName_ = QStringLiteral("live-plot.png");
    // Per curve plot: a graph per band kind, on a hidden 0..1 axis.
    std::array<std::array<QCPGraph*, 5>, 3> bands_{};
    struct Step {
        QObject* target;
        std::function<void()> run;
    };
    std::deque<Step> steps_; // waiting for their turn
    QTimer stepTimer_;
    int curveMargin_ = 0; // the curve plots' common left margin
    QTimer repaintTimer_;
};
