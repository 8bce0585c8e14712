// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the live plot: the ways to open it and the feed
// from the status poll.

#include <QAction>
#include <QMenu>

#include "app/TForm1.h"
#include "liveplot/live_plot.h"

void TForm1::LivePlotClick()
{
    if (!livePlot) livePlot = new LivePlotWindow(*this);
    livePlot->show();
    livePlot->raise();
    livePlot->activateWindow();
}

void TForm1::StatusPanelContextPopup(const QPoint& pos) { PopupMenuStatus->popup(Panel3->mapToGlobal(pos)); }

void TForm1::feedLivePlot(char stateLetter)
{
    analysis::LiveSample s;
    s.sidTime = _cursidtime;
    s.position = _curposit;
    s.state = stateLetter;
    s.sidSpeed = test_sidspeed; // the speed the controller was given, by ACTIVATE or UPDATE
    s.sidereal = _refSyst != 0;
    s.encoder = mySettings.setting_reqPos != 0;
    s.session = liveSession;
    liveBuffer.append(s, interval1 / 1000.0);
    if (livePlot) livePlot->samplesArrived();
}

void TForm1::connectLivePlotEvents()
{
    // One action for the shortcut and both menus, so Ctrl+L is never ambiguous.
    ActionLivePlot = new QAction(QStringLiteral("Live plot..."), this);
    ActionLivePlot->setObjectName(QStringLiteral("ActionLivePlot"));
    ActionLivePlot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    ActionLivePlot->setShortcutContext(Qt::WindowShortcut);
    addAction(ActionLivePlot);
    wire(ActionLivePlot, &QAction::triggered, &TForm1::LivePlotClick);

    PopupMenuStatus = new QMenu(this);
    PopupMenuStatus->setObjectName(QStringLiteral("PopupMenuStatus"));
    PopupMenuStatus->addAction(ActionLivePlot);
    // The labels of the panel pass a right click on to it.
    Panel3->setContextMenuPolicy(Qt::CustomContextMenu);
    Panel3->setToolTip(QStringLiteral("Right click: Live plot... (Ctrl+L)"));
    connect(Panel3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { guarded([this, pos] { StatusPanelContextPopup(pos); }); });
}
