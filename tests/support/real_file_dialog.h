// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the real Qt file dialog the way a user does: picks a file type in
// its type list by keyboard, types a name, and presses Save (or Open).

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

struct FileDialogScript {
    QString typed;      // what the user types into the name field
    int chooseType = 0; // 1-based entry to pick in the type list; 0 leaves it
};

// Watches for the next modal QFileDialog while it lives and plays `script`
// on it. A dialog that never shows, or has no name field, is closed after
// five seconds and counts as not driven.
class RealFileDialogDriver {
public:
    explicit RealFileDialogDriver(FileDialogScript script);
    bool driven() const { return driven_; }

private:
    void look();

    FileDialogScript script_;
    QTimer watch_;
    QTimer giveUp_;
    QElapsedTimer seen_; // since the dialog showed
    bool driven_ = false;
};
