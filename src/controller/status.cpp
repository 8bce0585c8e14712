// SPDX-License-Identifier: GPL-3.0-or-later
// The status poll: each tick reads the reply to the previous tick's request,
// shows it, and sends the next request.

#include <QColor>
#include <QPalette>

#include "app/TForm1.h"
#include "controller/poll.h"
#include "protocol/wire.h"
#include "serial/serial.h"

namespace {

// palette() returns a copy, so the colour is set on the copy and written back; red means on and
// grey means off.
void setLamp(QWidget* panel, bool on)
{
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, on ? QColor(255, 0, 0) : QColor(128, 128, 128));
    panel->setPalette(p);
}

QString text(const std::string& s) { return QString::fromLatin1(s); }

} // namespace

// The reply read here answers the request written at the end of the previous tick. The shown state
// therefore trails each request by one interval1 period.
void TForm1::Timer1Timer()
{
    platform().sleepMs(delay100);
    // Whatever happens while reading, the next request still goes out.
    guarded([this] { ReadStatus(); });
    guarded([this] { tuneTick(); });
    serial::writeComPort(protocol::statusRequest(i2cAddress.toLatin1(), mySettings.setting_reqPos != 0));
}

void TForm1::ReadStatus()
{
    const std::string reply = serial::readComPort();
    // lastStatusReply keeps the raw text even when it does not parse as a status reply.
    lastStatusReply = reply;
    LabelRX->setText(text(reply));

    const auto d = controller::readStatusReply(reply, mySettings.setting_reqPos, mySettings.setting_refSyst);
    // The raw reply shown a moment earlier is replaced, and every other label keeps its previous
    // value.
    if (!d) {
        LabelRX->setText(QStringLiteral("Waiting 1"));
        return;
    }

    Labeli2cAddr->setText(text(d->i2cAddress));
    LabelMotorType->setText(text(d->motorType));
    _motorType = d->motorTypeValue;
    LabelStatus->setText(text(d->status));
    LabelStep->setText(text(d->internalState));
    LabelIndex->setText(text(d->index));
    setLamp(PanelTrack, d->tracking);
    isTracking = d->tracking;
    setLamp(PanelMove, d->moving);

    // Each early return leaves the later labels and the _cur values as the last full reply set
    // them. A short reply still updates the header and both lamps.
    if (!d->enoughFields) {
        LabelComErr->setText(QStringLiteral("COM ERROR"));
        return;
    }
    LabelSid->setText(text(*d->sidLabel));
    LabelMot->setText(text(*d->motLabel));
    if (!d->converted) {
        LabelComErr->setText(QStringLiteral("COM ERROR"));
        return;
    }

    // Only a reply whose first two fields converted reaches the live plot and the graph.
    _cursidtime = d->sidTime;
    _curposit = d->posit;
    _cursidcoor = d->sidCoor;
    LabelCoor->setText(text(d->coorLabel));
    LabelSensorVal->setText(text(d->sensorLabel));
    LabelComErr->setText(QStringLiteral("........"));
    feedLivePlot(d->stateLetter);
    if (tographics) addPointToGraph();

    // The message is shown once per activation; ButtonActivateClick sets showMessDisactivated back
    // to true.
    if (d->errorHalt && showMessDisactivated) {
        // Cleared first: a tick that runs while the box is open must not show it again.
        showMessDisactivated = false;
        showMessageAfterTick(QStringLiteral("Motor disactivated. Click Release, then click Activate"));
    }
}

// Wires each of the four buttons and the poll timer's timeout to its handler on this form.
void TForm1::connectControllerEvents()
{
    wire(ButtonConnect, &QPushButton::clicked, &TForm1::ButtonConnectClick);
    wire(ButtonDisconnect, &QPushButton::clicked, &TForm1::ButtonDisconnectClick);
    wire(ButtonActivate, &QPushButton::clicked, &TForm1::ButtonActivateClick);
    wire(ButtonRelease, &QPushButton::clicked, &TForm1::ButtonReleaseClick);
    wire(&Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
}
