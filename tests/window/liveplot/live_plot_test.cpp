// SPDX-License-Identifier: GPL-3.0-or-later
// The live plot window: opened from the status panel's menu, the picture's
// menu and Ctrl+L; fed by Timer1's ticks against the simulated bridge on the
// virtual clock; Pause, Clear, the CSV and the picture; the Spectrum view; and
// a poll whose serial traffic is the same, byte for byte, with the window open.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>

#include <qcustomplot.h>

#include "file_bytes.h"
#include "analysis/spectrum.h"
#include "controller/poll.h"
#include "csv_cells.h"
#include "liveplot/live_plot.h"
#include "protocol/parameters.h"
#include "pty_master_port.h"
#include "serial/serial.h"
#include "settings/record.h"
#include "sim/bridge.h"
#include "sim/mount.h"
#include "sim_window.h"

namespace {

class LivePlot : public SimWindowTest {
protected:
    // Activated in the sidereal system on the encoder, tracking.
    void track()
    {
        activateTracking();
        ASSERT_TRUE(form->isTracking);
    }
    LivePlotWindow& open()
    {
        form->ActionLivePlot->trigger();
        EXPECT_NE(form->livePlot, nullptr);
        return *form->livePlot;
    }
    // Until what the window asked its worker for is drawn.
    static void settle(LivePlotWindow& live)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !live.working(); }, 10000));
    }
    // The repaint its timer would run, drawn.
    void shown()
    {
        form->livePlot->repaintNow();
        settle(*form->livePlot);
    }
    // Ticks, each followed by the repaint its timer would run.
    void ticksShown(int n)
    {
        for (int i = 0; i < n; ++i) {
            tick();
            shown();
        }
    }
    static std::size_t points(QCPGraph* g) { return std::size_t(g->data()->size()); }
};

TEST_F(LivePlot, OpensFromBothMenusAndCtrlL)
{
    const QSize formSize = form->size();
    // A right click on a label of the CONTROLLER STATUS panel reaches the panel.
    form->show();
    QWidget* label = form->LabelSid;
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(label, &right);
    ASSERT_TRUE(form->PopupMenuStatus->isVisible());
    ASSERT_EQ(form->PopupMenuStatus->actions().size(), 2);
    EXPECT_EQ(form->PopupMenuStatus->actions()[0]->text(), "Live plot...");
    EXPECT_EQ(form->PopupMenuStatus->actions()[1]->text(), "Auto-tune...");
    form->PopupMenuStatus->actions()[0]->trigger();
    form->PopupMenuStatus->close();
    ASSERT_NE(form->livePlot, nullptr);
    LivePlotWindow* live = form->livePlot;
    EXPECT_TRUE(live->isVisible());
    EXPECT_TRUE(live->isWindow());
    EXPECT_FALSE(live->isModal());
    EXPECT_EQ(live->windowTitle(), "ZARPO live plot");
    EXPECT_EQ(live->parent(), form.get());
    EXPECT_EQ(form->Panel3->toolTip(), "Right click: Live plot... (Ctrl+L), Auto-tune... (Ctrl+Shift+A)");

    // The picture's menu: the same item after its own two.
    const QList<QAction*> items = form->PopupMenuImage->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[2], form->ActionLivePlot);

    // Ctrl+L anywhere in the main window shows it again, the same window.
    live->close();
    EXPECT_FALSE(live->isVisible());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->EditKP->setFocus(); // an edit has the focus: the shortcut still reaches the window
    QTest::keyClick(form->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(live->isVisible());
    EXPECT_EQ(form->livePlot, live);
    EXPECT_EQ(form->size(), formSize);
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();

    // It closes with the main window.
    form->close();
    EXPECT_FALSE(live->isVisible());
}

TEST_F(LivePlot, TicksFeedItAndPauseHoldsTheDisplayWhileRecordingGoesOn)
{
    track();
    LivePlotWindow& live = open();
    ticksShown(20);
    // Every accepted reply is a sample, drawn at once.
    ASSERT_GE(form->liveBuffer.size(), 20u);
    EXPECT_EQ(live.shown().samples, form->liveBuffer.size());
    EXPECT_EQ(form->liveBuffer.back().sample.sidTime, form->_cursidtime);
    EXPECT_EQ(form->liveBuffer.back().sample.position, form->_curposit);
    EXPECT_EQ(form->liveBuffer.back().sample.state, 'T');
    EXPECT_EQ(points(live.GraphPosition), live.shown().keys.size());
    EXPECT_EQ(live.GraphPosition->data()->at(live.GraphPosition->data()->size() - 1)->value, form->_curposit);
    EXPECT_TRUE(live.shown().sidereal);
    EXPECT_GT(live.shown().stats.n, 15);
    // The simulated mount tracks within a few arcseconds.
    EXPECT_LT(live.shown().stats.sigma, 3.0);

    live.ButtonPause->click();
    const std::size_t drawn = live.shown().samples;
    const std::size_t drawnPoints = points(live.GraphError);
    const long repaints = live.repaints();
    ticksShown(10);
    EXPECT_EQ(form->liveBuffer.size(), drawn + 10);
    EXPECT_EQ(live.shown().samples, drawn);
    EXPECT_EQ(points(live.GraphError), drawnPoints);
    EXPECT_EQ(live.repaints(), repaints);

    live.ButtonPause->click();
    settle(live);
    EXPECT_EQ(live.shown().samples, drawn + 10);
    EXPECT_EQ(points(live.GraphError), drawnPoints + 10);

    // A shorter span shows fewer of them; Clear forgets them all.
    live.ComboSpan->setCurrentText("10 s");
    settle(live);
    EXPECT_LT(live.shown().keys.front(), live.shown().to);
    EXPECT_GE(live.shown().keys.front(), live.shown().to - 10);
    live.ButtonClear->click();
    EXPECT_TRUE(form->liveBuffer.empty());
    EXPECT_EQ(points(live.GraphError), 0u);
    tick();
    EXPECT_EQ(form->liveBuffer.size(), 1u);
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
}

TEST_F(LivePlot, AGuidePulseAndAGoToShowAsBandsAndAResetStartsASegment)
{
    track();
    LivePlotWindow& live = open();
    const auto hasBand = [&](analysis::LiveBand b) {
        for (const analysis::LiveBandRun& r : live.shown().bands)
            if (r.band == b && r.to > r.from) return true;
        return false;
    };
    ticks(200);
    form->EditPulseTime->setText("1000");
    form->ButtonPulseRight->click();
    ticks(300);
    live.ComboSpan->setCurrentText("30 s");
    shown();
    EXPECT_TRUE(hasBand(analysis::LiveBand::Tracking));
    EXPECT_TRUE(hasBand(analysis::LiveBand::Guiding));
    EXPECT_FALSE(hasBand(analysis::LiveBand::Moving));
    if (const char* dir = std::getenv("ZARPO_SCREENSHOT_DIR")) {
        EXPECT_TRUE(live.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("live-plot.png"), "PNG"));
    }

    form->EditGotoPos->setText("-200");
    form->ButtonGoTo->click();
    ticksShown(60);
    EXPECT_TRUE(hasBand(analysis::LiveBand::Moving));

    // RESET POSITION: the counters start again, the curve too.
    const std::size_t before = live.shown().keys.size() - live.shown().samples;
    form->ButtonResetPos->click();
    ticksShown(5);
    EXPECT_EQ(live.shown().keys.size() - live.shown().samples, before + 1);
    EXPECT_LT(form->liveBuffer.back().sample.sidTime, 100);
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
}

TEST_F(LivePlot, TheCsvAndThePictureAreSavedOrTheFailureReported)
{
    track();
    LivePlotWindow& live = open();
    ticksShown(30);

    const QString csvPath = work.file("live.csv");
    platform.answerDialog(csvPath);
    live.ButtonSaveCsv->click();
    ASSERT_EQ(platform.saveRequests.size(), 1u);
    EXPECT_EQ(platform.saveRequests[0].title, "SAVE LIVE PLOT SAMPLES AS");
    EXPECT_EQ(platform.saveRequests[0].defaultExt, "csv");
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
    const auto rows = csv_cells::rows(fileBytes(csvPath.toStdString()));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), form->liveBuffer.size() + 1);
    EXPECT_EQ((*rows)[0], (std::vector<std::string>{"seconds", "sidereal_count", "position", "state", "error_arcsec"}));
    for (std::size_t i = 0; i < form->liveBuffer.size(); ++i) {
        const std::vector<std::string>& r = (*rows)[i + 1];
        const analysis::LiveRecord& rec = form->liveBuffer[i];
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(csv_cells::number(r[0]), rec.seconds);
        EXPECT_EQ(csv_cells::number(r[1]), rec.sample.sidTime);
        EXPECT_EQ(csv_cells::number(r[2]), rec.sample.position);
        EXPECT_EQ(r[3], std::string(1, rec.sample.state));
        EXPECT_TRUE(std::isfinite(csv_cells::number(r[4]))) << r[4];
    }

    const QString pngPath = work.file("live");
    platform.answerDialog(pngPath);
    live.ButtonSavePicture->click();
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
    // The curves page as shown: statistics, the three plots, the legend.
    const QImage png(pngPath + ".png");
    EXPECT_EQ(png.size(), live.CurvesPage->size());

    const QString missing = work.file("no-such-folder/live.csv");
    platform.answerDialog(missing);
    live.ButtonSaveCsv->click();
    ASSERT_EQ(platform.messages.size(), 1);
    EXPECT_EQ(platform.messages[0], "Cannot write file \"" + missing + "\": No such file or directory");
    platform.messages.clear();
    platform.cancelDialog();
    live.ButtonSavePicture->click();
    EXPECT_TRUE(platform.messages.isEmpty());
}

// Tracking by the simulator library on its own virtual clock, every reply
// appended as the poll appends it (a poll every 100 ms): minutes of record
// in a fraction of a second, where the window's reads wait in real time.
void recordSimulated(analysis::LiveBuffer& buffer, const qvnsim::Mount& mount, double seconds)
{
    qvnsim::Options options;
    options.controllers = {1};
    options.mounts = {mount};
    qvnsim::Bridge bridge(options, 0.0);
    double now = 0;
    const auto send = [&](const std::string& body, double pauseS) {
        const std::string reply = bridge.receive(":" + body + "#", now);
        now += pauseS;
        bridge.advance(now);
        return reply;
    };
    settings::TMYSETTINGS s = settings::defaultSettings();
    s.setting_refSyst = 1;
    s.setting_reqPos = 1;
    for (const std::string& body : protocol::activationBodies(s, 'A')) send(body, 0.15);
    send("A&t0", 0.15);
    send("A&T", 3);
    for (const double end = now + seconds; now < end;) {
        const controller::StrictReply r = controller::readReplyStrictly(send("A&Q1", 0.1), 'A');
        ASSERT_EQ(r.verdict, controller::ReplyVerdict::Accepted);
        analysis::LiveSample sample;
        sample.sidTime = r.sidTime;
        sample.position = r.posit;
        sample.state = r.state;
        sample.sidSpeed = s.setting_sidSpeed / 1000.0;
        sample.sidereal = sample.encoder = true;
        sample.session = 1;
        buffer.append(sample, 0.1);
    }
}

TEST_F(LivePlot, TheSpectrumViewShowsTheComponentsOfTheSpanWithTheirTable)
{
    // The simulated default mount with its belt and cogging loads made
    // strong enough to pass the loop: components at 5.0 and 7.14 s.
    qvnsim::Mount mount;
    mount.loadBelt = 1.0e-3;
    mount.loadCogging = 1.5e-3;
    recordSimulated(form->liveBuffer, mount, 200);
    // The DC motor calculator describes it: 4000 counts a motor turn, 2.4:1
    // belt, 360-tooth worm. The comma is the user's decimal separator.
    form->mySettings.setting_DCteethNum = 360000;
    form->mySettings.setting_DCteethAdv = 1000;
    form->mySettings.setting_DCreductor = 2400;
    form->mySettings.setting_DCgears = 1000;
    form->mySettings.setting_DCcounts = 4000000;
    platform.separator = QLatin1Char(',');

    LivePlotWindow& live = open();
    live.ComboSpan->setCurrentText("5 min");
    EXPECT_EQ(live.Views->currentWidget(), live.CurvesPage);
    live.ComboView->setCurrentText("Spectrum");
    EXPECT_EQ(live.Views->currentWidget(), live.SpectrumPage);
    EXPECT_TRUE(live.spectrumView());
    settle(live);

    // What it shows is the analysis of the buffer's span, named after the calculator's train.
    analysis::TrackingSpectrum want = analysis::analyseLiveSpan(form->liveBuffer, 300);
    const analysis::CalculatorTrain train = analysis::driveTrainFromDcCalculator(360, 1, 2.4, 1, 4000, 40);
    ASSERT_TRUE(train.usable);
    analysis::nameComponents(want, train.train);
    const analysis::TrackingSpectrum& got = live.shownSpectrum();
    ASSERT_EQ(got.problem, "");
    EXPECT_EQ(got.samples, form->liveBuffer.size());
    EXPECT_TRUE(got.named);
    ASSERT_EQ(got.components.size(), want.components.size());
    for (std::size_t i = 0; i < want.components.size(); ++i) {
        EXPECT_EQ(got.components[i].periodS, want.components[i].periodS);
        EXPECT_EQ(got.components[i].name, want.components[i].name);
    }
    const auto near = [&](double periodS) {
        for (const analysis::PeriodicComponent& c : got.components)
            if (std::abs(c.periodS / periodS - 1) < 0.01) return true;
        return false;
    };
    EXPECT_TRUE(near(200.0 / 40)) << "the belt's tooth";
    EXPECT_TRUE(near(4000.0 / 14 / 40)) << "the cogging";

    // The spectrum on a logarithmic period axis over its range, the floor,
    // the threshold, and each component marked and labelled; the curves
    // thinned to the plot's columns, every peak kept.
    EXPECT_EQ(live.SpectrumPlot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(live.SpectrumPlot->xAxis->range().lower, got.shortestPeriodS);
    EXPECT_EQ(live.SpectrumPlot->xAxis->range().upper, got.longestPeriodS);
    ASSERT_GT(points(live.Spectrum.amplitude), 0u);
    EXPECT_LE(points(live.Spectrum.amplitude), 2 * std::size_t(live.SpectrumPlot->width() + 2));
    EXPECT_LT(points(live.Spectrum.amplitude), got.spectrumPeriod.size());
    EXPECT_LT(points(live.Spectrum.floor), points(live.Spectrum.amplitude));
    // From the left edge: within the first column.
    EXPECT_NEAR(live.Spectrum.amplitude->data()->at(0)->key / got.spectrumPeriod.front(), 1, 0.01);
    for (const analysis::PeriodicComponent& c : got.components) {
        double highest = 0;
        for (auto p = live.Spectrum.amplitude->data()->constBegin(); p != live.Spectrum.amplitude->data()->constEnd();
             ++p)
            if (std::abs(p->key / c.periodS - 1) < 0.01) highest = std::max(highest, p->value);
        EXPECT_GT(highest, 0.8 * c.amplitude) << c.periodS << " s: its peak is drawn";
    }
    EXPECT_EQ(live.Spectrum.threshold->data()->at(0)->value,
              analysis::kSpectrumDetection * live.Spectrum.floor->data()->at(0)->value);
    ASSERT_EQ(points(live.Spectrum.components), got.components.size());
    ASSERT_EQ(live.Spectrum.labels.size(), got.components.size());
    for (std::size_t i = 0; i < got.components.size(); ++i) {
        const QString text = live.Spectrum.labels[i]->text();
        EXPECT_TRUE(text.startsWith(
            QString::number(got.components[i].periodS, 'f', got.components[i].periodS < 10 ? 2 : 1) + " s"))
            << text.toStdString();
        EXPECT_EQ(text.contains('\n'), !got.components[i].name.empty());
    }
    EXPECT_GT(live.SpectrumPlot->yAxis->range().upper, got.components.front().amplitude);

    // The table: the summary, the component table, where the names come
    // from; decimal points whatever the user's separator.
    QStringList lines{QString::fromStdString(analysis::spectrumSummary(got))};
    for (const std::string& line : analysis::componentTable(got)) lines << QString::fromStdString(line);
    lines << "Names from the DC motor calculator: a worm turn every 239.3 s, a motor turn every 100.0 s; belt and "
             "cogging are not known there.";
    EXPECT_EQ(live.TextTable->toPlainText(), lines.join('\n'));
    EXPECT_TRUE(live.TextTable->toPlainText().contains("  period (s)  amplitude (arcsec)  source"));
    if (const char* dir = std::getenv("ZARPO_SCREENSHOT_DIR")) {
        live.resize(900, 700);
        EXPECT_TRUE(live.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("live-plot-spectrum.png"), "PNG"));
    }

    // The picture of this view holds the plot and its table.
    const QString pngPath = work.file("spectrum.png");
    platform.answerDialog(pngPath);
    live.ButtonSavePicture->click();
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
    EXPECT_EQ(QImage(pngPath).size(), live.SpectrumPage->size());

    // Another calculator's drive train names nothing, and says why.
    form->mySettings.setting_DCcounts = 2000000;
    shown();
    for (const analysis::PeriodicComponent& c : live.shownSpectrum().components) EXPECT_EQ(c.name, "");
    EXPECT_FALSE(live.shownSpectrum().named);
    EXPECT_TRUE(live.TextTable->toPlainText().endsWith(
        "The DC motor calculator's drive train tracks at 20.055 counts/s, not at the record's 40.000: it is not "
        "this mount's, and the periods are not named."));

    live.ComboView->setCurrentText("Curves");
    settle(live);
    EXPECT_EQ(live.Views->currentWidget(), live.CurvesPage);
    EXPECT_EQ(live.shown().samples, form->liveBuffer.size());
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
}

TEST_F(LivePlot, TheSpectrumViewFollowsThePollPausesAndSaysWhatItCannotAnalyse)
{
    track();
    LivePlotWindow& live = open();
    live.ComboView->setCurrentText("Spectrum");
    ticksShown(2);
    const std::size_t few = form->liveBuffer.size();
    EXPECT_EQ(live.shownSpectrum().problem,
              "Too few samples for a spectrum: " + std::to_string(few) + " times of the clock, at least 32.");
    EXPECT_EQ(live.TextTable->toPlainText().toStdString(), live.shownSpectrum().problem);
    EXPECT_EQ(points(live.Spectrum.amplitude), 0u);

    ticksShown(40);
    const analysis::TrackingSpectrum& r = live.shownSpectrum();
    ASSERT_EQ(r.problem, "");
    EXPECT_EQ(r.samples, form->liveBuffer.size());
    EXPECT_GT(points(live.Spectrum.amplitude), 0u);
    // The default settings' calculator describes 40.11 counts/s: its names hold.
    EXPECT_TRUE(live.TextTable->toPlainText().endsWith(
        "Names from the DC motor calculator: a worm turn every 239.3 s, a motor turn every 1.600 s; belt and cogging "
        "are not known there."));

    live.ButtonPause->click();
    const std::size_t drawn = live.shownSpectrum().samples;
    ticksShown(5);
    EXPECT_EQ(live.shownSpectrum().samples, drawn);
    live.ButtonPause->click();
    settle(live);
    EXPECT_EQ(live.shownSpectrum().samples, drawn + 5);

    live.ButtonClear->click();
    settle(live);
    EXPECT_EQ(live.shownSpectrum().problem, "No tracking record in the sidereal system to analyse.");
    EXPECT_EQ(points(live.Spectrum.amplitude), 0u);
    EXPECT_TRUE(live.Spectrum.labels.empty());
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
}

TEST_F(LivePlot, TheSpectrumIsAnalysedOnAWorkerAndTheNewestRequestWins)
{
    recordSimulated(form->liveBuffer, qvnsim::Mount{}, 600);
    LivePlotWindow& live = open();
    live.ComboSpan->setCurrentText("10 min");
    settle(live);
    const long before = live.repaints();

    // The request returns at once: nothing was analysed on this thread.
    live.ComboView->setCurrentText("Spectrum");
    EXPECT_TRUE(live.working());
    EXPECT_EQ(live.shownSpectrum().samples, 0u);
    // While the worker is busy, a newer span replaces the one waiting.
    live.ComboSpan->setCurrentText("1 min");
    live.ComboSpan->setCurrentText("5 min");
    settle(live);
    EXPECT_EQ(live.repaints(), before + 2);
    EXPECT_EQ(live.shownSpectrum().samples, analysis::analyseLiveSpan(form->liveBuffer, 300).samples);
    EXPECT_EQ(live.TextSpectrum->text(), "Spectrum of the last 5 min of tracking");

    // Clear while a spectrum of the old record is on the worker: it is not shown.
    live.repaintNow();
    ASSERT_TRUE(live.working());
    live.ButtonClear->click();
    settle(live);
    EXPECT_EQ(live.shownSpectrum().problem, "No tracking record in the sidereal system to analyse.");
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();

    // The window and the program close while a spectrum is on the worker:
    // it finishes on its own copy and nothing waits for it or touches the
    // window gone.
    recordSimulated(form->liveBuffer, qvnsim::Mount{}, 600);
    live.repaintNow();
    ASSERT_TRUE(live.working());
    form.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// The device end of COM99: the simulated bridge, and every byte the tool
// wrote with the virtual time it arrived at.
class RecordingDevice {
public:
    explicit RecordingDevice(const std::string& ports) : port_(ports, 99), bridge_(qvnsim::Options{}, 0.0) {}
    // Whether anything came.
    bool pump(long long nowMs)
    {
        const std::string in = port_.readAll();
        std::string out;
        if (!in.empty()) {
            received.emplace_back(nowMs, in);
            out += bridge_.receive(in, double(nowMs) / 1000);
        }
        out += bridge_.advance(double(nowMs) / 1000);
        if (!out.empty()) port_.write(out);
        return !in.empty();
    }
    std::vector<std::pair<long long, std::string>> received;

private:
    PtyMasterPort port_;
    qvnsim::Bridge bridge_;
};

TEST_F(LivePlot, ThePollSendsTheSameBytesWithTheWindowOpen)
{
    const auto session = [this](bool windowOpen) {
        serial::closeComPort();
        form.reset();
        sim.reset();
        platform.nowMs = 0;
        platform.sleeps.clear();
        RecordingDevice device(work.portFolder());
        platform.onSleep = [&device](long long now) { device.pump(now); };
        start();
        platform.messages.clear();
        if (windowOpen) open();
        const auto run = [&](int n) {
            // The test is the timer: a click starts Timer1 again, and its
            // real timeout would add a tick whenever the machine is slow.
            form->Timer1.stop();
            for (int i = 0; i < n; ++i) {
                tick();
                if (windowOpen) shown();
                QCoreApplication::processEvents();
            }
            // The tick's last request may still wait in the kernel on the
            // tool's side, where the next command's transmit purge would
            // discard it on a slow machine: let it reach the device first.
            for (int quiet = 0; quiet < 3;) quiet = device.pump(platform.nowMs) ? 0 : quiet + 1;
        };
        TForm1::setRadioIndex(form->RadioGroupRefSyst, 1);
        TForm1::setRadioIndex(form->RadioGroupPosReq, 1);
        connectAndActivate();
        run(5);
        form->PageControl1->setCurrentWidget(form->TabSheetControl);
        form->ButtonTrack->click();
        run(20);
        form->EditPulseTime->setText("500");
        form->ButtonPulseRight->click();
        run(20);
        form->ButtonResetPos->click();
        run(10);
        form->ButtonRelease->click();
        run(3);
        if (windowOpen) {
            // The window did draw what the poll read.
            EXPECT_GT(form->livePlot->repaints(), 50);
            EXPECT_GT(form->livePlot->shown().samples, 50u);
        }
        EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
        platform.onSleep = nullptr;
        return std::make_pair(device.received, platform.sleeps);
    };
    // The pseudo-terminal hands written bytes over from a kernel work queue,
    // so on a loaded machine a frame may reach the device one pump later:
    // the chunks and their virtual times are not the same from run to run.
    // What the form sent, and the pauses that pace it, are.
    const auto stream = [](const std::vector<std::pair<long long, std::string>>& chunks) {
        std::string all;
        for (const auto& c : chunks) all += c.second;
        return all;
    };
    const auto closed = session(false);
    const auto opened = session(true);
    ASSERT_GT(closed.first.size(), 60u);
    EXPECT_EQ(stream(opened.first), stream(closed.first));
    EXPECT_EQ(opened.second, closed.second);
    serial::closeComPort();
    form.reset();
}

} // namespace
