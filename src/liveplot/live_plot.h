#pragma once
// "ZARPO live plot": the tracking error, the position and the speed of every
// accepted status reply over a chosen span, with the state letter as bands
// behind the curves and the span's statistics. Thin: what it shows is
// analysis::liveView of the window's LiveBuffer; the poll only appends, and
// repaints are coalesced by a timer.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <array>

#include "analysis/live_buffer.h"

class QComboBox;
class QCPAxisRect;
class QCPGraph;
class QCPTextElement;
class QCustomPlot;
class QPushButton;
class QShowEvent;
class TForm1;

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
    void ButtonPauseClick();
    void ButtonClearClick();
    void ButtonSaveCsvClick();
    void ButtonSavePictureClick();

    double spanSeconds() const;
    // The view drawn last; while paused it stands still.
    const analysis::LiveView& shown() const { return view_; }
    long repaints() const { return repaints_; }

    QComboBox* ComboSpan = nullptr;
    QPushButton* ButtonPause = nullptr;
    QPushButton* ButtonClear = nullptr;
    QPushButton* ButtonSaveCsv = nullptr;
    QPushButton* ButtonSavePicture = nullptr;
    QCustomPlot* Plot = nullptr;
    QCPGraph* GraphError = nullptr;
    QCPGraph* GraphPosition = nullptr;
    QCPGraph* GraphSpeed = nullptr;
    QCPTextElement* TextStats = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QCPAxisRect* addCurveRect(int row, const QString& label, QCPGraph*& curve, const QColor& colour);
    void drawView();

    TForm1& form_;
    QTimer repaintTimer_;
    QElapsedTimer sinceRepaint_;
    analysis::LiveView view_;
    long repaints_ = 0;
    QString csvFileName_ = QStringLiteral("live-plot.csv");
    QString pictureFileName_ = QStringLiteral("live-plot.png");
    // Per curve rectangle: a graph per band kind, on a hidden 0..1 axis.
    std::array<std::array<QCPGraph*, 5>, 3> bands_{};
    std::array<QCPAxisRect*, 3> rects_{};
};
