// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-tune window against the simulated bridge on the virtual clock:
// a search on Timer1's ticks, its chart, table and recommendation, Apply,
// and every way a search is ended.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <cstdlib>

#include "app/TForm1.h"
#include "autotune/auto_tune.h"
#include "qcustomplot.h"
#include "sim/bridge.h"
#include "sim_window.h"

namespace {

class AutoTune : public SimWindowTest {
protected:
    // Activated in the sidereal system on the encoder, tracking.
    void track()
    {
        activateTracking();
        ASSERT_TRUE(form->isTracking);
    }
    AutoTuneWindow& open()
    {
        form->ActionAutoTune->trigger();
        EXPECT_NE(form->autoTune, nullptr);
        return *form->autoTune;
    }
    // A tick at the poll's period, as the timer spaces them.
    void tickAtRate()
    {
        const long long start = platform.nowMs;
        tick();
        const long long next = start + form->interval1;
        if (platform.nowMs < next) platform.sleepMs(int(next - platform.nowMs));
    }
    // Ticks until the search ends; false when it has not after `seconds`.
    bool tickUntilDone(AutoTuneWindow& w, double seconds)
    {
        const long long until = platform.nowMs + (long long)(seconds * 1000);
        while (w.searching() && platform.nowMs < until) tickAtRate();
        return !w.searching();
    }
    void tickFor(double seconds)
    {
        const long long until = platform.nowMs + (long long)(seconds * 1000);
        while (platform.nowMs < until) tickAtRate();
    }
    const qvnsim::Controller& controller() { return *sim->bridge().controller(1); }
    // With ZARPO_SCREENSHOT_DIR set, the window as it is now (docs/screenshots).
    static void saveShot(AutoTuneWindow& w, const char* name)
    {
        if (const char* dir = std::getenv("ZARPO_SCREENSHOT_DIR")) {
            w.resize(1000, 820);
            QCoreApplication::sendPostedEvents();
            w.Chart->replot();
            EXPECT_TRUE(w.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name), "PNG"));
        }
    }
    static int chartPoints(const AutoTuneWindow& w)
    {
        int n = 0;
        for (int i = 0; i < w.Chart->graphCount(); ++i) n += w.Chart->graph(i)->dataCount();
        return n;
    }
};

TEST_F(AutoTune, TellsInOneLineWhatIsMissingAndSendsNothing)
{
    // One action in both menus, with its shortcut.
    EXPECT_TRUE(form->PopupMenuStatus->actions().contains(form->ActionAutoTune));
    EXPECT_TRUE(form->PopupMenuImage->actions().contains(form->ActionAutoTune));
    EXPECT_EQ(form->ActionAutoTune->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    AutoTuneWindow& w = open();
    EXPECT_EQ(w.windowTitle(), "ZARPO auto-tune");
    clearRecords();
    w.ButtonStart->click();
    EXPECT_EQ(w.LabelStatus->text(), "Connect to the bridge first.");
    EXPECT_FALSE(w.searching());

    connectAndActivate(); // the fixed system, the motor's set point
    clearRecords();
    w.ButtonStart->click();
    EXPECT_EQ(w.LabelStatus->text(), "Choose the SIDEREAL reference system and activate again: the tracking test "
                                     "needs it.");
    EXPECT_FALSE(w.searching());
    EXPECT_TRUE(frames.filter("&p").isEmpty()) << frames.join(' ').toStdString();
}

TEST_F(AutoTune, ASearchOnTheTicksFillsTheChartAndTableAndApplyUploadsTheRecommendation)
{
    track();
    AutoTuneWindow& w = open();
    w.EditRuns->setValue(8); // a shorter search: the same conversation
    const bool updateWas = form->ButtonUpdatePID->isEnabled(), releaseWas = form->ButtonRelease->isEnabled();
    w.ButtonStart->click();
    ASSERT_TRUE(w.searching()) << w.LabelStatus->text().toStdString();
    // The form's own senders are held while it runs; STOP motor is not.
    EXPECT_FALSE(form->ButtonUpdatePID->isEnabled());
    EXPECT_FALSE(form->ButtonRelease->isEnabled());
    EXPECT_FALSE(form->GroupBoxGraph->isEnabled());
    EXPECT_TRUE(form->ButtonStop->isEnabled());

    tickFor(60);
    saveShot(w, "auto-tune-running.png");
    EXPECT_GT(w.TableRuns->rowCount(), 0);
    EXPECT_GT(chartPoints(w), 0) << "the points fall on the chart as the runs end";
    EXPECT_GT(w.Progress->value(), 0);
    EXPECT_TRUE(w.Progress->format().startsWith("run ")) << w.Progress->format().toStdString();

    ASSERT_TRUE(tickUntilDone(w, 8 * 60));
    saveShot(w, "auto-tune-done.png");
    EXPECT_EQ(w.TableRuns->rowCount(), 8);
    EXPECT_EQ(form->ButtonUpdatePID->isEnabled(), updateWas);
    EXPECT_EQ(form->ButtonRelease->isEnabled(), releaseWas);
    ASSERT_TRUE(w.recommendation()) << w.LabelRecommendation->text().toStdString();
    EXPECT_TRUE(w.LabelRecommendation->text().startsWith("A: ")) << w.LabelRecommendation->text().toStdString();
    // The search ends with the settings' gains, the controller tracking.
    EXPECT_EQ(controller().params().kp, form->mySettings.setting_KP);
    EXPECT_EQ(controller().params().ki, form->mySettings.setting_KI);
    ticks(3);
    EXPECT_TRUE(form->isTracking);

    const tune::Gains g = w.recommendation()->gains;
    const tune::Gains before{form->mySettings.setting_KP, form->mySettings.setting_KI};
    ASSERT_NE(g, before) << "this mount's search finds other gains than the defaults";
    clearRecords();
    w.ButtonApply->click();
    EXPECT_EQ(form->EditKP->text(), QString::number(g.kp));
    EXPECT_EQ(form->EditKI->text(), QString::number(g.ki));
    // What the PI group's UPDATE sends: the gains that changed, nothing else.
    QStringList upload;
    if (g.kp != before.kp) upload << QStringLiteral("A&p%1").arg(g.kp);
    if (g.ki != before.ki) upload << QStringLiteral("A&i%1").arg(g.ki);
    EXPECT_EQ(frames, upload);
    EXPECT_EQ(controller().params().kp, g.kp);
    EXPECT_EQ(controller().params().ki, g.ki);
    EXPECT_EQ(form->mySettings.setting_KP, g.kp) << "the record takes what was uploaded";
}

// A way of ending a search from the window or the form, and what the
// controller is doing a few seconds later.
struct Ending {
    const char* name;
    void (*end)(TForm1& form, AutoTuneWindow& w);
    qvnsim::Mode mode;
};

const Ending kEndings[] = {
    {"Stop", [](TForm1&, AutoTuneWindow& w) { w.ButtonStop->click(); }, qvnsim::Mode::Tracking},
    {"closing the window", [](TForm1&, AutoTuneWindow& w) { w.close(); }, qvnsim::Mode::Tracking},
    {"STOP motor", [](TForm1& f, AutoTuneWindow&) { f.ButtonStop->click(); }, qvnsim::Mode::Locked},
    // DISCONNECT and EXIT wait for RELEASE, which waits for the search: the
    // window's close box is the way out, and it releases as EXIT does.
    {"closing the main window", [](TForm1& f, AutoTuneWindow&) { f.close(); }, qvnsim::Mode::Released},
};

class AutoTuneEnding : public AutoTune, public ::testing::WithParamInterface<Ending> {};

TEST_P(AutoTuneEnding, PutsBackTheGainsThatTrackedWithinOneTick)
{
    track();
    AutoTuneWindow& w = open();
    const bool updateWas = form->ButtonUpdatePID->isEnabled();
    w.ButtonStart->click();
    ASSERT_TRUE(w.searching());
    tickFor(40); // a run's test is under way
    ASSERT_TRUE(w.searching());
    clearRecords();
    GetParam().end(*form, w);
    EXPECT_FALSE(w.searching());
    // The settings' gains go back, and nothing after them raises KP again.
    const QStringList gains = frames.filter("&p");
    ASSERT_FALSE(gains.isEmpty()) << frames.join(' ').toStdString();
    EXPECT_EQ(gains.back(), QStringLiteral("A&p%1").arg(form->mySettings.setting_KP));
    EXPECT_EQ(controller().params().kp, form->mySettings.setting_KP);
    EXPECT_EQ(controller().params().ki, form->mySettings.setting_KI);
    EXPECT_EQ(controller().params().accel, form->mySettings.setting_accel) << "the test's acceleration is put back";
    if (GetParam().mode != qvnsim::Mode::Released) {
        EXPECT_EQ(form->ButtonUpdatePID->isEnabled(), updateWas && form->isConnected)
            << "the form's controls are given back";
    }
    platform.sleepMs(3000); // the simulator runs on
    EXPECT_EQ(controller().mode(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Ways, AutoTuneEnding, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

} // namespace
