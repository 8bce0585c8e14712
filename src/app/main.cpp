// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/TForm1.h"
#include "app/close_on_signals.h"
#include "app/qt_platform.h"
#include "zarpo_version.h"

int main(int argc, char* argv[])
{
    // Told before Qt starts, so it needs no display. Other arguments are
    // left to Qt, as ever.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ZARPO %s\n%s", zarpo::kVersion, zarpo::kLicenceNotice);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Ties the window to its menu entry and icon (Wayland, task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zarpo.ZARPO"));
    QtPlatform platform;
    TForm1 form(platform);
    platform.setDialogParent(&form);
    CloseOnSignals closer(form);
    form.show();
    const int status = app.exec();
    return status != 0 ? status : form.exitStatus();
}
