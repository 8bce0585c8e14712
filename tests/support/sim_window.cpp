// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_window.h"

#include <QCoreApplication>

#include "serial/serial.h"

namespace {
// Must match the "COM99" that connect() types into the port box.
constexpr int kPort = 99;
}

void SimWindowTest::SetUp()
{
    // start() runs before simulator(), so the message cleared next can only come from the window's
    // start-up, and the sleep hook is not yet installed.
    start();
    platform.messages.clear(); // the start-up message of the missing settings file
    simulator();
}

void SimWindowTest::TearDown()
{
    // The port is closed first, then the window goes, and only then the simulator whose
    // pseudo-terminal the port used.
    serial::closeComPort();
    form.reset();
    sim.reset();
}

qvnsim::PtyBridge& SimWindowTest::simulator(qvnsim::Options options)
{
    // The old bridge is destroyed before the new one is made, so its COM99 link is gone before the
    // new one links the same number.
    sim.reset();
    sim = std::make_unique<qvnsim::PtyBridge>(kPort, work.portFolder(), options, 0.0);
    sim->bridge().setFrameLog([this](std::string_view body) {
        // Bodies containing "&Q" are dropped unless they are exactly "@&Q0", so "@&Q1" is not
        // recorded while "@&Q0" is.
        if (body.find("&Q") == std::string_view::npos || body == "@&Q0")
            frames << QString::fromLatin1(body.data(), int(body.size()));
    });
    // Each sleep first records whether Timer1 was running, then pumps the simulator by the same
    // span in seconds: a 150 ms sleep pumps 0.15. Both pointers are checked because TearDown
    // resets them while the hook stays installed.
    platform.onSleep = [this](long long ms) {
        if (form) timerAtSleep.push_back(form->Timer1.isActive());
        if (sim) sim->pump(ms / 1000.0);
    };
    return *sim;
}

void SimWindowTest::connect()
{
    form->ComboBoxComPort->setEditText(QStringLiteral("COM99"));
    form->ButtonConnect->click();
}

void SimWindowTest::activate(int address, const QString& rate)
{
    form->ComboBoxI2Caddr->setCurrentIndex(address);
    // findText looks the rate up by its text; a rate that is not listed gives -1, which leaves the
    // box with no current item.
    form->ComboBoxReqFreq->setCurrentIndex(form->ComboBoxReqFreq->findText(rate));
    form->ButtonActivate->click();
}

void SimWindowTest::connectAndActivate(int address, const QString& rate)
{
    connect();
    activate(address, rate);
    // The test is the timer: tick() runs the poll on the virtual clock.
    form->Timer1.stop();
}

void SimWindowTest::activateTracking()
{
    // The radio choices are set before connectAndActivate, so ACTIVATE already runs with them.
    TForm1::setRadioIndex(form->RadioGroupRefSyst, 1);
    TForm1::setRadioIndex(form->RadioGroupPosReq, 1);
    connectAndActivate();
    form->PageControl1->setCurrentWidget(form->TabSheetControl);
    form->ButtonTrack->click();
    ticks(4);
}

void SimWindowTest::tick()
{
    form->guarded([this] { form->Timer1Timer(); });
    // Zero-delay calls are posted events; timers do not run here.
    QCoreApplication::sendPostedEvents();
}

void SimWindowTest::ticks(int n)
{
    for (int i = 0; i < n; ++i) tick();
}

// split keeps empty parts, so text ending in a newline gives an empty last entry, and an empty
// memo gives one empty string.
QStringList SimWindowTest::consoleLines() const { return form->Memo1->toPlainText().split('\n'); }

void SimWindowTest::clearRecords()
{
    frames.clear();
    timerAtSleep.clear();
    platform.sleeps.clear();
    platform.messages.clear();
}
