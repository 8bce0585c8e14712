// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "ZARPO auto-tune": the automatic search of the PI gains of the activated
// controller, in the window, on Timer1's ticks. The search is the tuning
// engine's (tune/engine.*), as zarpo-tune --auto runs it; this window only
// hands it each tick's reply, sends what it answers, and shows the runs,
// the chart and the recommendation. While a search runs, the form's
// controls that send commands of their own are disabled; Stop, STOP motor,
// closing this window, DISCONNECT and EXIT end it at once.

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tuning/auto_search.h"
#include "tuning/engine.h"

class QCloseEvent;
class QCustomPlot;
class QDoubleSpinBox;
class QHBoxLayout;
class QSplitter;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TForm1;

class AutoTuneWindow : public QWidget {
    Q_OBJECT

public:
    explicit AutoTuneWindow(TForm1& form);
    ~AutoTuneWindow() override;

    void ButtonStartClick();
    void ButtonStopClick();
    void ButtonApplyClick();
    void ButtonSavePictureClick();

    // One poll tick's reply (Timer1, after the panel has shown it).
    void pollTick(const std::string& reply);
    // Ends a search under way at once: the gains of the settings go back and
    // the controller is left as it was before the search.
    void stopSearch();
    bool searching() const { return engine_ != nullptr; }
    // What can be tuned now, or the one line that says what is missing.
    std::optional<std::string> blocker() const;
    const std::optional<tune::Recommendation>& recommendation() const { return recommendation_; }

    QDoubleSpinBox* EditMargin = nullptr;
    QSpinBox* EditRuns = nullptr;
    QDoubleSpinBox* EditMinutes = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonStop = nullptr;
    QPushButton* ButtonApply = nullptr;
    QPushButton* ButtonSavePicture = nullptr;
    QLabel* LabelStatus = nullptr;
    QProgressBar* Progress = nullptr;
    QCustomPlot* Chart = nullptr;
    QTableWidget* TableRuns = nullptr;
    QLabel* LabelRecommendation = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QHBoxLayout* makePlanRow();
    QSplitter* makeResults();
    void apply(const tune::EngineStep& step);
    void addRun(const tune::RunResult& r);
    void showProgress();
    void drawChart();
    void finished();
    // The form's controls that would send commands of their own, disabled
    // while a search runs and given back their state after it.
    void holdFormControls(bool hold);
    double now() const;
    char address() const;

    TForm1& form_;
    tune::AutoOptions options_;
    double maxSeconds_ = 0;
    std::unique_ptr<tune::AutoSearch> search_;
    std::unique_ptr<tune::TuningEngine> engine_;
    tune::Phase phase_ = tune::Phase::Ceiling;
    std::vector<std::pair<QWidget*, bool>> held_;
    std::optional<tune::Recommendation> recommendation_;
    std::vector<tune::PairRecord> pairs_;
    tune::Findings findings_;
    std::string verdict_;
    QString pictureFileName_ = QStringLiteral("auto-tune.png");
};
