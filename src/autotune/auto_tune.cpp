// SPDX-License-Identifier: GPL-3.0-or-later
#include "autotune/auto_tune.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/picture.h"
#include "app/TForm1.h"
#include "app/poll_pause.h"
#include "charts/auto_tune.h"
#include "charts/image.h"
#include "auto_plot.h"
#include "auto_report.h"
#include "controller/poll.h"
#include "options.h"
#include "qcustomplot.h"
#include "tuning/tuning_view.h"

namespace {

// Converts the std::string texts of the tuning code for Qt widgets, reading them as UTF-8.
QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// The plan's three fields (the command line's defaults) and the buttons.
QHBoxLayout* AutoTuneWindow::makePlanRow()
{
    // The plan: the command line's defaults.
    const tune::Options defaults;
    // The spin boxes bound what the user may ask for: the margin runs from 0.05 to 1.0 in steps of
    // 0.05 with two decimals; setValue clamps a default outside a range to its nearer end.
    EditMargin = new QDoubleSpinBox;
    EditMargin->setObjectName(QStringLiteral("EditMargin"));
    EditMargin->setRange(0.05, 1.0);
    EditMargin->setSingleStep(0.05);
    EditMargin->setDecimals(2);
    EditMargin->setValue(defaults.margin);
    EditMargin->setToolTip(QStringLiteral("KP stays at or below this share of the KP where the loop rings"));
    // Runs are whole numbers from 4 to 64; minutes run from 1 to 60 with one decimal.
    EditRuns = new QSpinBox;
    EditRuns->setObjectName(QStringLiteral("EditRuns"));
    EditRuns->setRange(4, 64);
    EditRuns->setValue(defaults.maxRuns);
    EditMinutes = new QDoubleSpinBox;
    EditMinutes->setObjectName(QStringLiteral("EditMinutes"));
    EditMinutes->setRange(1, 60);
    EditMinutes->setDecimals(1);
    EditMinutes->setValue(defaults.maxMinutes);
    auto* plan = new QHBoxLayout;
    // Each field is its label, its box and a 10-pixel gap before the next field.
    const auto field = [&](const QString& label, QWidget* w) {
        plan->addWidget(new QLabel(label));
        plan->addWidget(w);
        plan->addSpacing(10);
    };
    field(QStringLiteral("Margin:"), EditMargin);
    field(QStringLiteral("Runs at most:"), EditRuns);
    field(QStringLiteral("Minutes at most:"), EditMinutes);
    plan->addStretch(1);

    ButtonStart = new QPushButton(QStringLiteral("Start"));
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonStop = new QPushButton(QStringLiteral("Stop"));
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    // Stop is enabled only while a search runs and Apply only once finished() holds a
    // recommendation, so both start disabled.
    ButtonStop->setEnabled(false);
    ButtonApply = new QPushButton(QStringLiteral("Apply"));
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setEnabled(false);
    ButtonApply->setToolTip(QStringLiteral("The recommended KP and KI into the settings panel, uploaded as "
                                           "the PI group's UPDATE does"));
    ButtonSavePicture = new QPushButton(QStringLiteral("Save picture..."));
    ButtonSavePicture->setObjectName(QStringLiteral("ButtonSavePicture"));
    for (QPushButton* b : {ButtonStart, ButtonStop, ButtonApply, ButtonSavePicture}) plan->addWidget(b);

    return plan;
}

// The status line, the progress bar, the chart over the table of runs and
// the recommendation.
QSplitter* AutoTuneWindow::makeResults()
{
    LabelStatus = new QLabel;
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    Progress = new QProgressBar;
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setTextVisible(true);
    Progress->setFormat(QString());

    Chart = new QCustomPlot;
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setMinimumHeight(300);
    // Five columns filled from tune::runRow; the first four fit their contents and the last takes
    // the rest of the width. Rows are results, so they can be neither edited nor selected.
    TableRuns = new QTableWidget(0, 5);
    TableRuns->setObjectName(QStringLiteral("TableRuns"));
    TableRuns->setHorizontalHeaderLabels({QStringLiteral("run"), QStringLiteral("KP"), QStringLiteral("KI"),
                                          QStringLiteral("the search"), QStringLiteral("result")});
    TableRuns->verticalHeader()->setVisible(false);
    TableRuns->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < 4; ++c) TableRuns->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    TableRuns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableRuns->setSelectionMode(QAbstractItemView::NoSelection);
    // Chart above the table, sharing extra height 3 to 2.
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(Chart);
    split->addWidget(TableRuns);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    LabelRecommendation = new QLabel;
    LabelRecommendation->setObjectName(QStringLiteral("LabelRecommendation"));
    LabelRecommendation->setWordWrap(true);
    // Selectable so the user can copy the verdict's gains.
    LabelRecommendation->setTextInteractionFlags(Qt::TextSelectableByMouse);

    return split;
}

// Qt::Window makes this a top-level window even though the form is its parent, so it has its own
// frame while Qt still deletes it with the form.
AutoTuneWindow::AutoTuneWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form)
{
    setObjectName(QStringLiteral("AutoTuneWindow"));
    setWindowTitle(QStringLiteral("ZARPO auto-tune"));
    resize(900, 720);
    QHBoxLayout* plan = makePlanRow();
    QSplitter* split = makeResults();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(plan);
    layout->addWidget(LabelStatus);
    layout->addWidget(Progress);
    layout->addWidget(split, 1);
    layout->addWidget(LabelRecommendation);

    // Every button runs its handler inside form_.guarded, so an exception a handler throws is
    // reported by the form's error boundary instead of leaving the slot.
    const auto on = [this](QPushButton* b, void (AutoTuneWindow::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { form_.guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ButtonStart, &AutoTuneWindow::ButtonStartClick);
    on(ButtonStop, &AutoTuneWindow::ButtonStopClick);
    on(ButtonApply, &AutoTuneWindow::ButtonApplyClick);
    on(ButtonSavePicture, &AutoTuneWindow::ButtonSavePictureClick);
    // Drawn once with nothing measured, so the chart is there before any search starts.
    drawChart();
}

AutoTuneWindow::~AutoTuneWindow() = default;

double AutoTuneWindow::now() const { return form_.platform().nowSeconds(); }

char AutoTuneWindow::address() const { return form_.i2cAddress.toLatin1(); }

// Gathers the form's state into the precondition: motor type 0 counts as DC, any reference system
// but 0 as sidereal and a nonzero reqPos setting as the encoder being read. tuningBlocker's text
// tells what stops the search; nothing means it may start.
std::optional<std::string> AutoTuneWindow::blocker() const
{
    tune::TuningPrecondition p;
    p.connected = form_.isConnected;
    p.activated = form_.isActivated;
    p.dcMotor = form_._motorType == 0;
    p.sidereal = form_._refSyst != 0;
    p.encoderRead = form_.mySettings.setting_reqPos != 0;
    return tune::tuningBlocker(p);
}

// The status is refreshed on every show, so a change made in the form since the last show is
// reported; during a search the line keeps its plan or progress text.
void AutoTuneWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (searching()) return;
    const std::optional<std::string> missing = blocker();
    LabelStatus->setText(missing ? text(*missing)
                                 : QStringLiteral("Ready: the search runs on the activated "
                                                  "controller while it tracks."));
}

void AutoTuneWindow::ButtonStartClick()
{
    if (searching()) return;
    if (const std::optional<std::string> missing = blocker()) {
        LabelStatus->setText(text(*missing));
        return;
    }
    tune::Options cli;
    // The controller's number is the address character's code less 64, e.g. 'A' (65) gives 1.
    cli.addresses = {int(address()) - 64};
    cli.margin = EditMargin->value();
    cli.maxRuns = EditRuns->value();
    cli.maxMinutes = EditMinutes->value();
    const settings::TMYSETTINGS& rec = form_.mySettings;
    // The settings' KP and KI are the gains the search starts from and returns to.
    options_ = tune::autoOptions(cli, {rec.setting_KP, rec.setting_KI});
    maxSeconds_ = cli.maxMinutes * 60;
    search_ = std::make_unique<tune::AutoSearch>(options_);
    tune::EngineSetup setup;
    setup.address = address();
    setup.settings = rec;
    setup.bounds = {cli.maxDeviation, cli.maxSigma};
    setup.maxSeconds = maxSeconds_;
    setup.activate = false; // active and polled already
    // The controller is left tracking afterwards only if the form had it tracking.
    setup.leave = form_.isTracking ? tune::Leave::Tracking : tune::Leave::Stopped;
    engine_ = std::make_unique<tune::TuningEngine>(setup, *search_);
    // The last search's results go, so the table, the chart and Apply show only this one.
    recommendation_.reset();
    pairs_.clear();
    findings_ = {};
    verdict_.clear();
    TableRuns->setRowCount(0);
    LabelRecommendation->clear();
    ButtonApply->setEnabled(false);
    ButtonStart->setEnabled(false);
    ButtonStop->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{EditMargin, EditRuns, EditMinutes}) w->setEnabled(false);
    // The form's controls that send commands stay disabled while the engine drives the controller.
    holdFormControls(true);
    LabelStatus->setText(text(tune::planText(cli, {rec.setting_KP, rec.setting_KI})));
    drawChart();
    // The poll stays stopped while start's commands go out; the pause ends with this function,
    // after apply has sent them.
    PollPause pause(form_.Timer1);
    apply(engine_->start(now()));
}

void AutoTuneWindow::ButtonStopClick() { stopSearch(); }

// Ignored when no search runs, so a close or a second Stop does nothing; apply sends what the
// engine returns for the stop and runs finished() once it reports done.
void AutoTuneWindow::stopSearch()
{
    if (!searching()) return;
    PollPause pause(form_.Timer1);
    apply(engine_->stop(now()));
}

// Each status reply is read strictly for this window's address and passed to the engine with the
// time; outside a search replies are ignored.
void AutoTuneWindow::pollTick(const std::string& reply)
{
    if (!searching()) return;
    apply(engine_->onPoll(controller::readReplyStrictly(reply, address()), now()));
}

// The ended run is recorded before phase_ moves to the phase of a run just begun, so its row names
// the phase it ran in. The engine's commands then go out with their pauses, and either the search
// ends or the progress bar moves.
void AutoTuneWindow::apply(const tune::EngineStep& step)
{
    if (step.ended) addRun(*step.ended);
    if (step.began) phase_ = search_->phase();
    for (const analysis::Command& c : step.send) form_.sendToQuorvane(text(c.body), c.pauseMs);
    if (step.done)
        finished();
    else
        showProgress();
}

// The row number is the table's row count, so rows follow the order of the runs. pairs_ and
// findings_ are copied out of the search so the chart can still be drawn after search_ is reset.
void AutoTuneWindow::addRun(const tune::RunResult& r)
{
    const int row = TableRuns->rowCount();
    TableRuns->insertRow(row);
    const std::vector<std::string> cells = tune::runRow(search_->runs(), phase_, r);
    for (int c = 0; c < int(cells.size()); ++c) TableRuns->setItem(row, c, new QTableWidgetItem(text(cells[c])));
    TableRuns->scrollToBottom();
    pairs_ = search_->pairs();
    findings_ = search_->findings();
    drawChart();
}

// The percentage and text come from runs done against the run limit and from seconds used against
// the time limit.
void AutoTuneWindow::showProgress()
{
    const tune::TuningProgress p = tune::tuningProgress(search_->runs(), options_.maxRuns, engine_->seconds(now()),
                                                        maxSeconds_, engine_->secondsPerRun());
    Progress->setValue(p.percent);
    Progress->setFormat(text(p.text));
}

// Trouble and elapsed time are read while the engine exists; resetting engine_ and search_ then
// makes searching() false. A stopped search leaves no recommendation, so Apply stays disabled
// after Stop.
void AutoTuneWindow::finished()
{
    const tune::Trouble trouble = engine_->trouble();
    const double seconds = engine_->seconds(now());
    pairs_ = search_->pairs();
    findings_ = search_->findings();
    if (trouble == tune::Trouble::NoTrackAfterReactivation)
        findings_.trouble = "the controller does not track again after a new activation";
    verdict_ = tune::recommendationLine(address(), findings_, options_, search_->runs(), seconds);
    if (trouble == tune::Trouble::TimeUp) verdict_ += " (stopped at the time limit)";
    if (trouble == tune::Trouble::Stopped) verdict_ += " (stopped)";
    recommendation_ = trouble == tune::Trouble::Stopped ? std::nullopt : findings_.recommendation;
    engine_.reset();
    search_.reset();
    holdFormControls(false);
    ButtonStart->setEnabled(true);
    ButtonStop->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{EditMargin, EditRuns, EditMinutes}) w->setEnabled(true);
    ButtonApply->setEnabled(recommendation_.has_value());
    Progress->setValue(100);
    Progress->setFormat(trouble == tune::Trouble::Stopped ? QStringLiteral("stopped") : QStringLiteral("done"));
    LabelStatus->setText(trouble == tune::Trouble::Stopped
                             ? QStringLiteral("Stopped: the settings' gains are back.")
                             : QStringLiteral("Done: the settings' gains are back until you apply others."));
    LabelRecommendation->setText(text(verdict_));
    drawChart();
}

void AutoTuneWindow::ButtonApplyClick()
{
    if (!recommendation_ || searching()) return;
    // As a user's edit: the labels turn red, then the PI group's UPDATE
    // sends them and the record takes them.
    form_.EditKP->setText(QString::number(recommendation_->gains.kp));
    form_.EditKI->setText(QString::number(recommendation_->gains.ki));
    form_.ButtonUpdatePIDClick();
}

// The picture is what the chart shows now, saved at the size of its pixmap.
void AutoTuneWindow::ButtonSavePictureClick()
{
    const std::optional<QString> path =
        form_.askFileName(true, QStringLiteral("SAVE AUTO-TUNE PICTURE AS"), QStringLiteral("PNG files (*.png)|*.png"),
                          QStringLiteral("png"), pictureFileName_);
    if (!path) return;
    // Any name without a picture extension gets ".png".
    charts::writeImage(analysis::pictureTarget(QFile::encodeName(*path).toStdString(), 3), Chart->toPixmap().toImage());
}

// A running search is stopped first so the settings' gains go back; guarded reports any error, and
// the window closes either way.
void AutoTuneWindow::closeEvent(QCloseEvent* e)
{
    form_.guarded([this] { stopSearch(); });
    QWidget::closeEvent(e);
}

void AutoTuneWindow::drawChart()
{
    // The same chart zarpo-tune --auto --plot draws, from what the search
    // has measured so far.
    charts::drawAutoChart(*Chart, tune::autoPlot(address(), pairs_, findings_, options_, verdict_));
    Chart->replot();
}

// Each control's enabled state is saved before it is disabled, and releasing restores exactly
// those states, so a control that was disabled before the search stays disabled after it; held_ is
// cleared once restored.
void AutoTuneWindow::holdFormControls(bool hold)
{
    if (!hold) {
        for (const auto& [w, enabled] : held_) w->setEnabled(enabled);
        held_.clear();
        return;
    }
    TForm1& f = form_;
    for (QWidget* w : std::initializer_list<QWidget*>{
             f.GroupBoxTrack2, f.GroupBoxSlew, f.GroupBoxGoTo, f.GroupBoxPulseGuide, f.ButtonFree, f.ButtonResetPos,
             f.ButtonResetIndex, f.GroupBoxGraph, f.ButtonUpdateProp, f.ButtonUpdatePID, f.ButtonUpdateTrack,
             f.ButtonRelease, f.ComboBoxReqFreq, f.RadioGroupRefSyst, f.RadioGroupPosReq, f.ComboBoxI2Caddr}) {
        held_.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
}
