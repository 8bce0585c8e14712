// SPDX-License-Identifier: GPL-3.0-or-later
#include "real_file_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

void key(QWidget* w, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

RealFileDialogDriver::RealFileDialogDriver(FileDialogScript script) : script_(std::move(script))
{
    watch_.setInterval(10);
    QObject::connect(&watch_, &QTimer::timeout, [this] { look(); });
    watch_.start();
    giveUp_.setSingleShot(true);
    QObject::connect(&giveUp_, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    giveUp_.start(5000);
}

void RealFileDialogDriver::look()
{
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return;
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dlg->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (name == nullptr || types == nullptr) return; // a native dialog: left to the time-out
    // The dialog lists its folder in the background and then selects the
    // file it was given; a user types after that, not before.
    if (!seen_.isValid()) seen_.start();
    if (seen_.elapsed() < 300) return;
    watch_.stop();
    if (auto* list = dlg->findChild<QListView*>(QStringLiteral("listView"))) list->clearSelection();
    if (script_.chooseType > 0) {
        // Arrow keys in a closed list activate the entry, as a click does.
        while (types->currentIndex() > script_.chooseType - 1) key(types, Qt::Key_Up);
        while (types->currentIndex() < script_.chooseType - 1) key(types, Qt::Key_Down);
    }
    name->setText(script_.typed);
    auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* ok = box ? box->button(dlg->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                     : QDialogButtonBox::Open)
                          : nullptr;
    if (ok == nullptr) return;
    driven_ = true;
    ok->click();
}
