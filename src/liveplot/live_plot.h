#pragma once
// "ZARPO live plot": the tracking error, the position and the speed of every
// accepted status reply over a chosen span, with the state letter as bands
// behind the curves and the span's statistics; or, in its Spectrum view, the
// periodic components of the span's tracking error. Thin: what it shows is
// analysis::liveView or analysis::analyseLiveSpan of the window's LiveBuffer;
// the poll only appends, and repaints are coalesced by a timer.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

#include "analysis/live_buffer.h"
#include "analysis/spectrum.h"

class QComboBox;
class QCPAxisRect;
class QCPGraph;
class QCPItemText;
class QCPTextElement;
class QCustomPlot;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class TForm1;

// The Spectrum view analyses at most once a second: ten minutes of samples
// take some 20 ms of the event thread.
inline constexpr int kSpectrumRepaintMs = 1000;

class LivePlotWindow : public QWidget {
    Q_OBJECT

public:
    explicit LivePlotWindow(TForm1& form);

    // Called by the poll after each sample appended: schedules a repaint, at
    // most one per analysis::liveRepaintSpacingMs.
    void samplesArrived();
    // Draws the buffer's span now (the repaint timer's handler).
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
    long repaints() const { return repaints_; }

    QComboBox* ComboSpan = nullptr;
    QComboBox* ComboView = nullptr;
    QPushButton* ButtonPause = nullptr;
    QPushButton* ButtonClear = nullptr;
    QPushButton* ButtonSaveCsv = nullptr;
    QPushButton* ButtonSavePicture = nullptr;
    QCustomPlot* Plot = nullptr;
    QCPGraph* GraphError = nullptr;
    QCPGraph* GraphPosition = nullptr;
    QCPGraph* GraphSpeed = nullptr;
    QCPTextElement* TextStats = nullptr;

    QStackedWidget* Views = nullptr; // the curves (Plot) or the spectrum page
    QWidget* SpectrumPage = nullptr;
    QCustomPlot* SpectrumPlot = nullptr;
    QCPGraph* GraphSpectrum = nullptr;
    QCPGraph* GraphFloor = nullptr;
    QCPGraph* GraphThreshold = nullptr;
    QCPGraph* GraphComponents = nullptr;
    QCPTextElement* TextSpectrum = nullptr;
    QPlainTextEdit* TextTable = nullptr; // the summary, the component table and where the names come from
    std::vector<QCPItemText*> componentLabels;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCPAxisRect* addCurveRect(int row, const QString& label, QCPGraph*& curve, const QColor& colour);
    QWidget* makeSpectrumPage();
    void drawView();
    void analyseSpectrum();
    void drawSpectrum();

    TForm1& form_;
    QTimer repaintTimer_;
    QElapsedTimer sinceRepaint_;
    analysis::LiveView view_;
    analysis::TrackingSpectrum spectrum_;
    std::string trainNote_;
    bool spectrumDrawn_ = false;
    long repaints_ = 0;
    QString csvFileName_ = QStringLiteral("live-plot.csv");
    QString pictureFileName_ = QStringLiteral("live-plot.png");
    // Per curve rectangle: a graph per band kind, on a hidden 0..1 axis.
    std::array<std::array<QCPGraph*, 5>, 3> bands_{};
    std::array<QCPAxisRect*, 3> rects_{};
};
