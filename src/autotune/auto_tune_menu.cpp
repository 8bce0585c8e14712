// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the auto-tune window: the ways to open it, the
// feed from the status poll and the ways a search is ended from the form.

#include <QAction>
#include <QMenu>

#include "app/TForm1.h"
#include "autotune/auto_tune.h"

void TForm1::AutoTuneClick()
{
    if (!autoTune) autoTune = new AutoTuneWindow(*this);
    autoTune->show();
    autoTune->raise();
    autoTune->activateWindow();
}

void TForm1::tuneTick()
{
    if (autoTune) autoTune->pollTick(lastStatusReply);
}

void TForm1::stopTuning()
{
    if (autoTune) autoTune->stopSearch();
}

bool TForm1::tuning() const { return autoTune && autoTune->searching(); }

void TForm1::connectAutoTuneEvents()
{
    ActionAutoTune = new QAction(QStringLiteral("Auto-tune..."), this);
    ActionAutoTune->setObjectName(QStringLiteral("ActionAutoTune"));
    ActionAutoTune->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    ActionAutoTune->setShortcutContext(Qt::WindowShortcut);
    addAction(ActionAutoTune);
    wire(ActionAutoTune, &QAction::triggered, &TForm1::AutoTuneClick);
    PopupMenuStatus->addAction(ActionAutoTune);
    Panel3->setToolTip(QStringLiteral("Right click: Live plot... (Ctrl+L), Auto-tune... (Ctrl+Shift+A)"));
}
