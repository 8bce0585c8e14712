// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP close the window as EXIT does, even while a box
// is open: the settings file is written, nothing is lost.

#include <csignal>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "app/close_on_signals.h"
#include "window_fixture.h"

namespace {

// Each test builds its CloseOnSignals closer as a local after start(), so it exists only within
// that test's scope.
class CloseOnSignalsTest : public WindowTest {
protected:
    // The checks after raise() wait for this loop, which processes events in 20 ms slices until
    // the form hides. The 5 s cap keeps a close that never comes from hanging the run; the test
    // then fails on isVisible.
    void runUntilClosed()
    {
        QElapsedTimer t;
        t.start();
        while (form->isVisible() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // QFileInfo::size() gives 0 for a missing file, so a settings file that was not written fails
    // the 240-byte checks.
    qint64 settingsSize() const { return QFileInfo(work.file(QStringLiteral("qvnsettings.dat"))).size(); }
};

TEST_F(CloseOnSignalsTest, EachSignalClosesTheWindowAndSavesTheSettings)
{
    // Every signal gets a fresh start with the settings file removed first. A size of 240
    // afterwards therefore shows that this signal's close wrote it.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QFile::remove(work.file(QStringLiteral("qvnsettings.dat")));
        start();
        CloseOnSignals closer(*form);
        // The value typed here must come back as mySettings.setting_KP == 11, so the close has to
        // read the controls the way EXIT does.
        form->EditKP->setText(QStringLiteral("11"));
        // raise() returns 0 when the signal was sent; any other value stops the test before the
        // wait.
        ASSERT_EQ(::raise(sig), 0);
        runUntilClosed();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(settingsSize(), 240);
        EXPECT_EQ(form->mySettings.setting_KP, 11);
    }
}

TEST_F(CloseOnSignalsTest, AnOpenBoxIsClosedFirst)
{
    start();
    CloseOnSignals closer(*form);
    bool boxReturned = false;
    // singleShot(0) opens the modal box once runUntilClosed starts processing events. exec() then
    // blocks in the box's own nested loop.
    QTimer::singleShot(0, form.get(), [&] {
        QMessageBox box(form.get());
        box.setText(QStringLiteral("waiting"));
        box.setStandardButtons(QMessageBox::Ok);
        // This fires 50 ms later, inside the box's nested loop, so SIGTERM arrives while the box
        // is open. boxReturned being true shows that exec() came back rather than being left
        // hanging.
        QTimer::singleShot(50, [] { ::raise(SIGTERM); });
        box.exec();
        boxReturned = true;
    });
    runUntilClosed();
    EXPECT_TRUE(boxReturned);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(settingsSize(), 240);
}

// Nobody may be there to answer a box: the save that fails under a signal is
// told on standard error and the window closes; EXIT keeps its box.
TEST_F(CloseOnSignalsTest, ASaveThatFailsUnderASignalIsToldOnStandardErrorAndTheWindowCloses)
{
    // A directory at the settings path makes every save there fail with "Is a directory".
    ASSERT_TRUE(QDir().mkpath(work.file(QStringLiteral("qvnsettings.dat"))));
    start();
    const qsizetype startMessages = platform.messages.size();
    // Through EXIT the failure adds exactly one box message, the window stays open and the exit
    // status stays 0.
    form->ButtonExit->click();
    ASSERT_EQ(platform.messages.size(), startMessages + 1);
    EXPECT_TRUE(platform.messages.last().contains("Is a directory")) << platform.messages.last().toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->exitStatus(), 0);

    CloseOnSignals closer(*form);
    // gtest's stderr capture collects what the signal path prints. It must name SIGTERM, the path
    // and the reason, add no box message, and leave exit status 1.
    testing::internal::CaptureStderr();
    ASSERT_EQ(::raise(SIGTERM), 0);
    runUntilClosed();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->exitStatus(), 1);
    EXPECT_EQ(platform.messages.size(), startMessages + 1);
    EXPECT_NE(err.find("SIGTERM"), std::string::npos) << err;
    EXPECT_NE(err.find(work.file(QStringLiteral("qvnsettings.dat")).toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
    // The directory is still there afterwards: the failed save replaced nothing.
    EXPECT_TRUE(QFileInfo(work.file(QStringLiteral("qvnsettings.dat"))).isDir());
}

} // namespace
