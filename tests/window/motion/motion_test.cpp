// SPDX-License-Identifier: GPL-3.0-or-later
// The control tab against the simulated bridge: the frames each button
// sends, in order, with their pauses and console lines, the status poll
// paused around them, the checks that send nothing, MOVE by mouse and by
// a held Ctrl+M, and the status panel following the motion.

#include <cstdlib>
#include <functional>

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QPalette>
#include <QTest>

#include "sim_window.h"

namespace {

QColor windowColour(const QWidget* w) { return w->palette().color(QPalette::Window); }

const QColor kRed(255, 0, 0);
const QColor kGrey(128, 128, 128);

QString integerMessage(const QString& text) { return "Value \"" + text + "\" in edit box\r\nis not an integer."; }

QString numberMessage(const QString& text)
{
    return "Value \"" + text + "\" in edit box\r\nis not a number.\r\nCheck for decimal separator.";
}

class MotionTest : public SimWindowTest {
protected:
    void SetUp() override
    {
        SimWindowTest::SetUp();
        connect();
        activate(); // controller A, rate "8": delay100 60, delay150 100
        ASSERT_TRUE(form->Timer1.isActive());
        form->PageControl1->setCurrentWidget(form->TabSheetControl);
        clearRecords();
        platform.onMessage = [this](const QString&) { timerAtMessage.push_back(form->Timer1.isActive()); };
    }

    // Each sleep of a send happened with the poll stopped, and it runs again.
    void expectPollPausedAroundTheSends()
    {
        for (bool active : timerAtSleep) EXPECT_FALSE(active);
        EXPECT_TRUE(form->Timer1.isActive());
    }

    void mouseDown(Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(form->ButtonSlew, b); }
    void mouseUp(Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(form->ButtonSlew, b); }

    // A key event as the platform delivers it, to the widget with the focus.
    void key(QEvent::Type type, bool autoRepeat = false, Qt::KeyboardModifiers mods = Qt::ControlModifier,
             QWidget* focus = nullptr)
    {
        QKeyEvent e(type, Qt::Key_M, mods, QString(), autoRepeat);
        // The event carries no text, so only the key code and the modifiers can trigger MOVE; the
        // target defaults to the form itself when no focus widget is given.
        QApplication::sendEvent(focus ? focus : form.get(), &e);
    }

    // Filled by the onMessage hook set in SetUp, with one entry per message box: whether Timer1
    // was running when that box came up. Tests clear it before each case, because SetUp does not.
    std::vector<bool> timerAtMessage;
};

// Each case runs on the same form in turn, so text typed in an earlier case is still there in a
// later one unless its own setUp changes it.
TEST_F(MotionTest, EveryButtonSendsItsCommandsWithTheirPauses)
{
    // frames and sleeps are listed in send order. A single-frame command expects a 60 pause, and a
    // two-frame command expects 100 after its first frame and then 60.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QAbstractButton* button;
        QStringList frames;
        std::vector<int> sleeps;
        QStringList consoleTail; // after the command lines
    };
    TForm1& f = *form;
    const Case cases[] = {
        {"STOP", [] {}, f.ButtonStop, {"A&S"}, {60}, {}},
        {"FREE", [] {}, f.ButtonFree, {"A&F"}, {60}, {}},
        {"RESET POSITION",
         [] {},
         f.ButtonResetPos,
         {"A&R"},
         {60},
         {"Motor position, QE", " and sidereal counters set to 0.", ""}},
        {"Reset Index", [] {}, f.ButtonResetIndex, {"A&J"}, {60}, {}},
        {"UNTRACK", [] {}, f.ButtonUntrack, {"A&N"}, {60}, {}},
        {"TRACK", [&f] { f.EditTrackSpeed->setText("1.5"); }, f.ButtonTrack, {"A&t1500", "A&T"}, {100, 60}, {}},
        {"TRACK, less than a thousandth",
         [&f] { f.EditTrackSpeed->setText("0.0004"); },
         f.ButtonTrack,
         {"A&t0", "A&T"},
         {100, 60},
         {}},
        {"TRACK, negative, half to even",
         [&f] { f.EditTrackSpeed->setText("-0.0625"); },
         f.ButtonTrack,
         {"A&t-62", "A&T"},
         {100, 60},
         {}},
        {"Update Speed",
         [&f] {
             // Continuous mode is chosen first; after this click ButtonUpdateSlew is enabled, as
             // the mode-change test also checks.
             f.RadioButtonContinuous->click();
             // The slew text goes into the frame exactly as typed, so "$1F4" is sent as "A&w$1F4".
             f.EditSlewSpeed->setText("$1F4");
         },
         f.ButtonUpdateSlew,
         {"A&w$1F4"},
         {60},
         {}},
        {"GO TO",
         [&f] {
             // The leading space and the plus sign also survive into the frame: " +2000" is sent
             // as "A&s +2000".
             f.EditGotoSpeed->setText(" +2000");
             f.EditGotoPos->setText("-1200");
         },
         f.ButtonGoTo,
         {"A&s +2000", "A&G-1200"},
         {100, 60},
         {}},
        {"pulse -", [&f] { f.EditPulseTime->setText("500"); }, f.ButtonPulseLeft, {"A&P-500"}, {60}, {}},
        {"pulse + beyond the hint's maximum",
         [&f] { f.EditPulseTime->setText("20000"); },
         f.ButtonPulseRight,
         {"A&P+20000"},
         {60},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // Records are cleared after setUp, so that clicks made by setUp, such as choosing the
        // continuous mode, are not counted.
        clearRecords();
        // Only the console lines added by this click are compared, starting from this index.
        const int before = consoleLines().size();
        c.button->click();
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(platform.sleeps, c.sleeps);
        EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join("|").toStdString();
        expectPollPausedAroundTheSends();
        QStringList expected;
        // Each sent frame is echoed to the console as "Command =    :" followed by the frame and
        // "#". The case's extra lines come after all of the echoes.
        for (const QString& fr : c.frames) expected << "Command =    :" + fr + "#";
        expected << c.consoleTail;
        EXPECT_EQ(consoleLines().mid(before), expected);
    }
}

// trackingSpeed keeps the offset as the thousandths string that was sent. The decimal separator
// comes from platform.separator, so "-0,25" is read as -250 only when the separator is a comma.
TEST_F(MotionTest, TrackKeepsTheOffsetItSent)
{
    const struct {
        const char* text;
        QChar sep;
        const char* trackingSpeed;
    } cases[] = {{"1.5", '.', "1500"}, {"-0.25", '.', "-250"}, {"-0,25", ',', "-250"}, {"0.0625", '.', "62"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform.separator = c.sep;
        form->EditTrackSpeed->setText(c.text);
        form->ButtonTrack->click();
        EXPECT_EQ(form->trackingSpeed, c.trackingSpeed);
    }
}

// A rejected value shows its message and stops the command before any frame goes out. The poll is
// never paused here, so every message appears with Timer1 running.
TEST_F(MotionTest, AFailedCheckSendsNothingAndLeavesThePollRunning)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QAbstractButton* button;
        QStringList messages;
    };
    TForm1& f = *form;
    const Case cases[] = {
        {"TRACK, no number", [&f] { f.EditTrackSpeed->setText("1,5"); }, f.ButtonTrack, {numberMessage("1,5")}},
        {"TRACK, thousandths beyond 32 bits",
         [&f] { f.EditTrackSpeed->setText("1e10"); },
         f.ButtonTrack,
         {"Value \"1e10\" in edit box\r\nis out of range."}},
        {"Update Speed",
         [&f] {
             f.RadioButtonContinuous->click();
             f.EditSlewSpeed->setText("fast");
         },
         f.ButtonUpdateSlew,
         {integerMessage("fast")}},
        {"GO TO, empty position",
         [&f] {
             f.EditGotoSpeed->setText("2000");
             f.EditGotoPos->setText("");
         },
         f.ButtonGoTo,
         {integerMessage("")}},
        {"GO TO, both wrong: the speed only",
         [&f] {
             // GO TO checks the speed before the position and stops at the first failure, so only
             // one message appears, and it is about "2000.5".
             f.EditGotoSpeed->setText("2000.5");
             f.EditGotoPos->setText("x");
         },
         f.ButtonGoTo,
         {integerMessage("2000.5")}},
        {"pulse", [&f] { f.EditPulseTime->setText("1.5"); }, f.ButtonPulseRight, {integerMessage("1.5")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        clearRecords();
        timerAtMessage.clear();
        c.button->click();
        EXPECT_EQ(platform.messages, c.messages);
        EXPECT_TRUE(frames.isEmpty()) << frames.join("|").toStdString();
        // One true entry is expected per message, so the poll was running at every box.
        EXPECT_EQ(timerAtMessage, std::vector<bool>(c.messages.size(), true));
        EXPECT_TRUE(form->Timer1.isActive());
    }
}

TEST_F(MotionTest, MoveInItsThreeModes)
{
    enum Act { Press, Release };
    struct Case {
        const char* name;
        QRadioButton* mode;
        const char* speed;
        const char* steps;
        std::vector<std::pair<Act, QStringList>> acts; // each act and the frames it sends
        QStringList messages;
    };
    TForm1& f = *form;
    const Case cases[] = {
        {"continuous: the release sends nothing, a second press moves again",
         f.RadioButtonContinuous,
         "500",
         "10",
         {{Press, {"A&M500"}}, {Release, {}}, {Press, {"A&M500"}}, {Release, {}}},
         {}},
        {"button pressed: moves while held",
         f.RadioButtonPressed,
         "-500",
         "10",
         {{Press, {"A&M-500"}}, {Release, {"A&S"}}},
         {}},
        {"button pressed, bad speed: nothing, yet the release stops",
         f.RadioButtonPressed,
         "5e2",
         "10",
         {{Press, {}}, {Release, {"A&S"}}},
         {integerMessage("5e2")}},
        {"by steps: speed, then steps as typed",
         f.RadioButtonBySteps,
         "800",
         "1.5",
         {{Press, {"A&s800", "A&D1.5"}}, {Release, {}}},
         {}},
        {"by steps, bad speed: its message only",
         f.RadioButtonBySteps,
         "fast",
         "x",
         {{Press, {}}, {Release, {}}},
         {integerMessage("fast")}},
        {"by steps, bad step count",
         f.RadioButtonBySteps,
         "800",
         "1,5",
         {{Press, {}}, {Release, {}}},
         {numberMessage("1,5")}},
    };
    for (const Case& c : cases) {
        // Every case is repeated for the left mouse button, the right mouse button and Ctrl+M.
        // Each repeat reselects the mode and retypes the edits.
        for (const char* path : {"mouse", "right mouse button", "keyboard"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + path);
            c.mode->click();
            f.EditSlewSpeed->setText(c.speed);
            f.EditBySteps->setText(c.steps);
            clearRecords();
            timerAtMessage.clear();
            for (const auto& [act, expected] : c.acts) {
                // Frames are cleared before each act, so every expectation covers only that press
                // or release.
                frames.clear();
                if (std::string(path) == "keyboard")
                    key(act == Press ? QEvent::KeyPress : QEvent::KeyRelease);
                else if (std::string(path) == "mouse")
                    act == Press ? mouseDown() : mouseUp();
                else
                    act == Press ? mouseDown(Qt::RightButton) : mouseUp(Qt::RightButton);
                EXPECT_EQ(frames, expected) << (act == Press ? "press" : "release");
                EXPECT_TRUE(form->Timer1.isActive());
            }
            EXPECT_EQ(platform.messages, c.messages);
            // MOVE pauses the poll before its checks.
            EXPECT_EQ(timerAtMessage, std::vector<bool>(c.messages.size(), false));
            for (bool active : timerAtSleep) EXPECT_FALSE(active);
            // After every sequence the MOVE button must be left released, whatever path was used.
            EXPECT_FALSE(f.ButtonSlew->isDown());
        }
    }
}

TEST_F(MotionTest, MoveByStepsPausesAfterEachCommand)
{
    form->RadioButtonBySteps->click();
    mouseDown();
    // The by-steps press sends its two frames with the same 100 then 60 pauses as the two-frame
    // buttons.
    EXPECT_EQ(platform.sleeps, (std::vector<int>{100, 60}));
    mouseUp();
}

TEST_F(MotionTest, ChangingTheModeWhileMoveIsHeldSendsNothing)
{
    form->RadioButtonPressed->click();
    mouseDown();
    // 3000 comes from whatever the slew speed edit holds after SetUp; this test types nothing into
    // it.
    EXPECT_EQ(frames, QStringList{"A&M3000"});
    form->RadioButtonContinuous->click();
    EXPECT_TRUE(form->ButtonUpdateSlew->isEnabled());
    mouseUp();
    EXPECT_EQ(frames, QStringList{"A&M3000"}); // no stop: the motor keeps moving
}

TEST_F(MotionTest, HeldCtrlMIgnoresAutoRepeatAndWorksFromAnEdit)
{
    form->RadioButtonPressed->click();
    QLineEdit* edit = form->EditGotoPos;
    // The press goes to the go-to position edit, which has the focus, yet it still holds MOVE
    // down.
    key(QEvent::KeyPress, false, Qt::ControlModifier, edit);
    EXPECT_TRUE(form->ButtonSlew->isDown());
    // Auto-repeated release and press pairs must neither end the move nor start it again, so only
    // the first frame is counted.
    for (int i = 0; i < 3; ++i) {
        key(QEvent::KeyRelease, true, Qt::ControlModifier, edit);
        key(QEvent::KeyPress, true, Qt::ControlModifier, edit);
    }
    EXPECT_EQ(frames, QStringList{"A&M3000"});
    EXPECT_EQ(form->EditGotoPos->text(), "0"); // the edit got no key
    // Ctrl let go first: the release of M still ends the move.
    key(QEvent::KeyRelease, false, Qt::NoModifier, edit);
    EXPECT_EQ(frames, (QStringList{"A&M3000", "A&S"}));
    EXPECT_FALSE(form->ButtonSlew->isDown());
    // A release without a press, and M without Ctrl, do nothing.
    key(QEvent::KeyRelease);
    key(QEvent::KeyPress, false, Qt::NoModifier);
    key(QEvent::KeyRelease, false, Qt::NoModifier);
    // Only the first two frames exist, so the last three events sent nothing.
    EXPECT_EQ(frames.size(), 2);
}

TEST_F(MotionTest, TheKeyboardReachesEveryCommand)
{
    // keyClick on the window handle only reaches the shortcuts once the window is active, so the
    // test waits for that.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->EditPulseTime->setText("700");
    form->EditGotoPos->setText("100");
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        QStringList frames;
    } cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, {"A&S"}},         {Qt::Key_F, Qt::ControlModifier, {"A&F"}},
        {Qt::Key_T, Qt::ControlModifier, {"A&t0", "A&T"}}, {Qt::Key_Left, Qt::ControlModifier, {"A&P-700"}},
        {Qt::Key_Right, Qt::ControlModifier, {"A&P+700"}}, {Qt::Key_G, Qt::ControlModifier, {"A&s3000", "A&G100"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames.join("|").toStdString());
        frames.clear();
        QTest::keyClick(form->windowHandle(), Qt::Key(c.key), c.mods);
        // A shortcut clicks its button with a short animation.
        for (int i = 0; i < 50 && frames.size() < c.frames.size(); ++i) QTest::qWait(10);
        EXPECT_EQ(frames, c.frames);
    }
    // UPDATE of the PI group, on the settings page.
    form->PageControl1->setCurrentWidget(form->TabSheetSetup);
    frames.clear();
    form->EditKP->setText("12");
    // Ctrl+2 works on the settings page and sends only the edited KP value.
    QTest::keyClick(form->windowHandle(), Qt::Key_2, Qt::ControlModifier);
    for (int i = 0; i < 50 && frames.isEmpty(); ++i) QTest::qWait(10);
    EXPECT_EQ(frames, QStringList{"A&p12"});
    // The push buttons take the focus: Space clicks them.
    form->PageControl1->setCurrentWidget(form->TabSheetControl);
    frames.clear();
    form->ButtonResetIndex->setFocus();
    // Space on the focused push button clicks it directly, without the wait loop the shortcuts
    // need.
    QTest::keyClick(form->ButtonResetIndex, Qt::Key_Space);
    EXPECT_EQ(frames, QStringList{"A&J"});
}

// Ctrl+M must send nothing while MOVE is hidden on another tab or is disabled. The mouse check
// that follows confirms that MOVE really is disabled.
TEST_F(MotionTest, CtrlMActsOnlyWhereMoveCanBeClicked)
{
    form->RadioButtonPressed->click();
    form->PageControl1->setCurrentWidget(form->TabSheetSetup); // MOVE not shown
    key(QEvent::KeyPress);
    key(QEvent::KeyRelease);
    form->PageControl1->setCurrentWidget(form->TabSheetControl);
    form->ButtonRelease->click(); // MOVE disabled
    frames.clear();
    key(QEvent::KeyPress);
    key(QEvent::KeyRelease);
    mouseDown();
    mouseUp();
    EXPECT_TRUE(frames.isEmpty()) << frames.join("|").toStdString();
}

TEST_F(MotionTest, AMessageBoxTakingTheReleaseStillStopsAndFreesTheButton)
{
    // A real modal box blocks the window and takes the release of the
    // button or key that opened it.
    platform.onMessage = [this](const QString&) {
        // The modal box is shown and events are processed while it is up, so the window misses the
        // release of whatever opened it.
        QDialog box(form.get());
        box.setModal(true);
        box.show();
        QApplication::processEvents();
        box.hide();
    };
    form->RadioButtonPressed->click();
    form->EditSlewSpeed->setText("fast");
    for (const char* path : {"mouse", "keyboard"}) {
        SCOPED_TRACE(path);
        clearRecords();
        if (std::string(path) == "mouse")
            mouseDown();
        else
            key(QEvent::KeyPress);
        // The test sends no release at all. The stop frame and the released button must come from
        // handling the message itself.
        EXPECT_EQ(platform.messages, QStringList{integerMessage("fast")});
        EXPECT_EQ(frames, QStringList{"A&S"});
        EXPECT_FALSE(form->ButtonSlew->isDown());
        EXPECT_TRUE(form->Timer1.isActive());
    }
}

TEST_F(MotionTest, APollThatWasStoppedStaysStopped)
{
    // FREE stays enabled after DISCONNECT: it must not start polling a
    // closed port.
    form->ButtonRelease->click();
    form->ButtonDisconnect->click();
    ASSERT_TRUE(form->ButtonFree->isEnabled());
    form->ButtonFree->click();
    EXPECT_FALSE(form->Timer1.isActive());
}

TEST_F(MotionTest, TheStatusPanelFollowsTheMotion)
{
    auto status = [this] { return form->LabelStatus->text(); };
    // Each tick advances the simulated poll; two ticks are enough for the status text to refresh.
    ticks(2);
    EXPECT_EQ(status(), "Status: STOPPED and LOCKED");

    form->EditTrackSpeed->setText("0");
    form->ButtonTrack->click();
    ticks(3);
    EXPECT_EQ(status(), "Status: TRACKING");
    // The panels act as lamps: red when on, grey when off, compared through the palette's Window
    // role.
    EXPECT_EQ(windowColour(form->PanelTrack), kRed);
    EXPECT_EQ(windowColour(form->PanelMove), kGrey);
    EXPECT_TRUE(form->isTracking);

    form->EditPulseTime->setText("3000");
    form->ButtonPulseRight->click();
    ticks(2);
    EXPECT_EQ(status(), "Status: GUIDING +");
    form->ButtonPulseLeft->click();
    ticks(2);
    EXPECT_EQ(status(), "Status: GUIDING -");
    form->ButtonUntrack->click();
    // More ticks are given here so the untrack can settle before the status is read.
    ticks(10);
    EXPECT_EQ(status(), "Status: STOPPED and LOCKED");
    EXPECT_FALSE(form->isTracking);
    EXPECT_EQ(windowColour(form->PanelTrack), kGrey);

    // MOVE held: moving, the lamp on; released: stopped where it got to.
    form->RadioButtonPressed->click();
    form->EditSlewSpeed->setText("2000");
    mouseDown();
    ticks(6);
    EXPECT_EQ(status(), "Status: MOVING");
    EXPECT_EQ(windowColour(form->PanelMove), kRed);
    EXPECT_TRUE(form->ButtonSlew->isDown());
    // A screenshot is saved only when the environment variable names a directory; otherwise this
    // step is skipped.
    if (const char* dir = std::getenv("ZARPO_SCREENSHOT_DIR")) {
        EXPECT_TRUE(form->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("control-move.png"), "PNG"));
    }
    const int movedTo = form->_curposit;
    // The position is read while MOVE is held at speed 2000 and must already be past 100.
    EXPECT_GT(movedTo, 100);
    mouseUp();
    ticks(20);
    EXPECT_EQ(status(), "Status: STOPPED and LOCKED");
    EXPECT_EQ(windowColour(form->PanelMove), kGrey);

    // GO TO: the position is reached.
    form->EditGotoSpeed->setText("3000");
    form->EditGotoPos->setText("-2500");
    form->ButtonGoTo->click();
    // The loop waits up to 60 ticks for the target. Two more ticks then let the status show the
    // stop.
    for (int i = 0; i < 60 && form->_curposit != -2500; ++i) tick();
    ticks(2);
    EXPECT_EQ(form->_curposit, -2500);
    EXPECT_EQ(status(), "Status: STOPPED and LOCKED");

    // By steps, from there.
    form->RadioButtonBySteps->click();
    form->EditBySteps->setText("1000");
    mouseDown();
    mouseUp();
    // Starting from -2500, a move of 1000 steps ends at -1500.
    for (int i = 0; i < 60 && form->_curposit != -1500; ++i) tick();
    EXPECT_EQ(form->_curposit, -1500);

    // RESET POSITION: the counters start again from zero.
    form->ButtonResetPos->click();
    ticks(2);
    // Both bounds allow for the counters to have advanced again during the two ticks after the
    // reset.
    EXPECT_LT(std::abs(form->_curposit), 5);
    EXPECT_LT(form->_cursidtime, 40);

    // FREE: the motor is let go.
    form->ButtonFree->click();
    ticks(2);
    // FREE releases the motor, so the status changes from LOCKED to FREE.
    EXPECT_EQ(status(), "Status: STOPPED and FREE");
}

} // namespace
