// SPDX-License-Identifier: GPL-3.0-or-later
// The test curves of the ANALYZE tab: the three start buttons and the sampler
// that the status poll feeds. The arithmetic is analysis::sampleStep.

#include <QAction>
#include <QMenu>

#include "analysis/sampler.h"
#include "app/TForm1.h"
#include "protocol/wire.h"
#include "settings/numbers.h"

namespace {

// Converts a command body to a QString for sendToQuorvane; utf8 below does the reverse for edit
// texts.
QString body(const std::string& s) { return QString::fromStdString(s); }
std::string utf8(const QString& s) { return s.toStdString(); }

// Keeps a second run from starting while one is sampled. DrawGraph enables the same four buttons
// again when the run is drawn.
void disableTestButtons(TForm1& f)
{
    for (QPushButton* b : {f.ButtonGraphGoto, f.ButtonGraphStep, f.ButtonGraphTrack, f.ButtonImageSave})
        b->setEnabled(false);
}

} // namespace

void TForm1::ButtonGraphTrackClick()
{
    // The parse below is dereferenced without a check, so it relies on testNumber having accepted
    // this same text.
    if (!testNumber(EditSidSpeed->text())) return;
    // A refused tracking test shows the message and leaves the buttons, the edits and the device
    // untouched.
    if (!analysis::trackingTestAllowed(_refSyst, isTracking, mySettings.setting_offsetTrackSpeed)) {
        platform().showMessage(QString::fromLatin1(analysis::kTrackingTestRefused.data(),
                                                   qsizetype(analysis::kTrackingTestRefused.size())));
        return;
    }
    const double S = *settings::parseDecimal(EditSidSpeed->text().toStdString(), decimalSep());
    disableTestButtons(*this);
    consoleAppend(QString());
    consoleAppend(QStringLiteral("Tracking analysis in progress..."));

    // The speed and step texts are written into the edits because DrawGraph later reads and prints
    // them from there.
    const analysis::TrackingMove m = analysis::trackingMove(S);
    EditGraphSpeed->setText(QString::fromStdString(m.graphSpeedText));
    test_target = m.target;
    EditGraphStep->setText(QString::fromStdString(m.graphStepText));
    // Each command goes out in order with its own pause: delay150 and delay100 as
    // trackingStartCommands assigns them.
    for (const analysis::Command& c : analysis::trackingStartCommands(i2cAddress.toLatin1(), m, delay150, delay100))
        sendToQuorvane(body(c.body), c.pauseMs);
    // analyze is recorded by addPointToGraph as the kind of every sample, which lets sampleStep
    // and planGraph tell the three tests apart.
    tographics = true;
    analyze = anaTrack;
}

void TForm1::ButtonGraphStepClick()
{
    // Both edits are checked first, so the parseInteger dereference below rests on this test.
    if (!testInteger(EditGraphStep->text()) || !testInteger(EditGraphSpeed->text())) return;
    disableTestButtons(*this);
    consoleAppend(QString());
    consoleAppend(QStringLiteral("Step pulse analysis in progress..."));
    const char a = i2cAddress.toLatin1();
    // The counters are reset, with a longer pause, before the move command is sent.
    sendToQuorvane(body(protocol::cmd::resetCounters(a)), delay250);
    sendToQuorvane(body(protocol::cmd::moveSpeed(a, utf8(EditGraphSpeed->text()))), delay100);
    test_target = *settings::parseInteger(EditGraphStep->text().toStdString());
    tographics = true;
    analyze = anaStep;
}

// Sends the same commands as the step test. Only analyze = anaGoto differs, and planGraph uses it
// to add the final-approach line.
void TForm1::ButtonGraphGotoClick()
{
    if (!testInteger(EditGraphStep->text()) || !testInteger(EditGraphSpeed->text())) return;
    disableTestButtons(*this);
    consoleAppend(QString());
    consoleAppend(QStringLiteral("Goto analysis in progress..."));
    const char a = i2cAddress.toLatin1();
    sendToQuorvane(body(protocol::cmd::resetCounters(a)), delay250);
    sendToQuorvane(body(protocol::cmd::moveSpeed(a, utf8(EditGraphSpeed->text()))), delay100);
    test_target = *settings::parseInteger(EditGraphStep->text().toStdString());
    tographics = true;
    analyze = anaGoto;
}

void TForm1::addPointToGraph()
{
    // The poll goes on under an open message box: a failed check is told once
    // per edit and text, not at every tick, and samples are skipped until it
    // is mended. Two edits may hold the same bad text: each is told.
    for (const QLineEdit* edit : {EditFinal, EditGraphSpeed}) {
        const QString t = edit->text();
        if (settings::parseInteger(t.toStdString())) continue;
        // Holds the last edit and text reported. EditFinal holding "1x" is told once and stays
        // silent on later ticks, but changing it to "1y" is told again.
        if (graphCheckFailed != std::pair{edit, t}) {
            graphCheckFailed = std::pair{edit, t};
            showMessageAfterTick(QStringLiteral("Value \"") + t +
                                 QStringLiteral("\" in edit box\r\nis not an integer."));
        }
        // The sample is skipped and pointidx stays put, so sampling resumes at the same index once
        // the text is fixed.
        return;
    }
    // Cleared once both texts parse, so the same bad text is reported again if it comes back
    // later.
    graphCheckFailed.reset();

    const int i = pointidx;
    const std::string step = utf8(EditGraphStep->text());
    analysis::Sample s;
    s.index = i;
    s.sidTime = _cursidtime;
    s.position = _curposit;
    s.sidSpeed = test_sidspeed;
    s.target = test_target;
    s.origins = {initial_pointsid, initial_pointpos, final_pointsid};
    s.kind = analyze;
    s.address = i2cAddress.toLatin1();
    s.graphStepText = step;
    // sampleStep returns this point's error, the updated origins, an optional move command, a
    // progress text and whether the run ends.
    const analysis::SampleResult r = analysis::sampleStep(s);

    point_sid[i] = s.sidTime;
    point_pos[i] = s.position;
    point_err[i] = r.error;
    // The origins are written back so the next tick's sample starts from them.
    initial_pointsid = r.origins.initialSid;
    initial_pointpos = r.origins.initialPos;
    final_pointsid = r.origins.finalSid;
    if (r.move) sendToQuorvane(body(r.move->body), r.move->pauseMs);
    if (r.percent) LabelPercent->setText(QString::fromStdString(*r.percent));
    if (!r.ends) {
        pointidx = i + 1;
        return;
    }

    // pointidx and tographics are reset, and lastpointidx is set before DrawGraph, which reads it
    // as the index of the run's final sample.
    pointidx = 0;
    tographics = false;
    lastpointidx = i;
    DrawGraph();
    LabelPercent->setText(QStringLiteral("DONE"));
    consoleAppend(QStringLiteral("Analysis completed."));
    // EditFinal passed the integer check at the top of this call.
    sendToQuorvane(body(protocol::cmd::finalApproach(i2cAddress.toLatin1(), utf8(EditFinal->text()))), delay150);
    consoleAppend(QString());
}

void TForm1::connectAnalysisEvents()
{
    wire(ButtonGraphTrack, &QPushButton::clicked, &TForm1::ButtonGraphTrackClick);
    wire(ButtonGraphStep, &QPushButton::clicked, &TForm1::ButtonGraphStepClick);
    wire(ButtonGraphGoto, &QPushButton::clicked, &TForm1::ButtonGraphGotoClick);
    wire(ButtonImageSave, &QPushButton::clicked, &TForm1::ButtonImageSaveClick);

    // Right click, or the menu key once a click has given the picture the focus.
    PopupMenuImage = new QMenu(this);
    PopupMenuImage->setObjectName(QStringLiteral("PopupMenuImage"));
    MenuCopyPicture = PopupMenuImage->addAction(QStringLiteral("Copy picture"));
    MenuCopyPicture->setObjectName(QStringLiteral("MenuCopyPicture"));
    MenuSaveSamples = PopupMenuImage->addAction(QStringLiteral("Save samples as CSV..."));
    MenuSaveSamples->setObjectName(QStringLiteral("MenuSaveSamples"));
    // DrawGraph enables it once lastRun holds a drawn run.
    MenuSaveSamples->setEnabled(false); // until a run is drawn
    PopupMenuImage->addAction(ActionLivePlot);
    PopupMenuImage->addAction(ActionAutoTune);
    Image1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Click focus lets the menu key open the popup after the picture has been clicked.
    Image1->setFocusPolicy(Qt::ClickFocus);
    connect(Image1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { guarded([this, pos] { Image1ContextPopup(pos); }); });
    wire(MenuCopyPicture, &QAction::triggered, &TForm1::MenuCopyPictureClick);
    wire(MenuSaveSamples, &QAction::triggered, &TForm1::MenuSaveSamplesClick);
}
