// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <stdexcept>

TempWorkDir::TempWorkDir()
{
    // Throws before anything is changed, so a failure leaves the working folder and the
    // environment as they were.
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
    oldCwd_ = QDir::currentPath();
    // Files the window writes by relative name land in the temporary folder until the destructor
    // changes back to oldCwd_.
    QDir::setCurrent(dir_.path());
    const QString xdg = dir_.filePath(QStringLiteral("config"));
    // The ports folder exists before XDG_CONFIG_HOME points at its parent.
    QDir().mkpath(xdg + QStringLiteral("/ZARPO/ports"));
    // xdg_ puts the previous value or its absence back when the object goes.
    xdg_.set(xdg.toLocal8Bit().toStdString());
}

TempWorkDir::~TempWorkDir() { QDir::setCurrent(oldCwd_); }

std::string TempWorkDir::portFolder() const
{
    // The trailing slash lets a link name be appended directly.
    return dir_.filePath(QStringLiteral("config/ZARPO/ports/")).toStdString();
}

void startWindow(TForm1& form)
{
    form.show();
    QElapsedTimer t;
    // Events are handled in 50 ms slices until start-up has run or 5 s have passed; it never fails
    // by itself.
    t.start();
    while (!form.startedUp() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TForm1& WindowTest::create()
{
    form = std::make_unique<TForm1>(platform);
    return *form;
}

TForm1& WindowTest::start()
{
    create();
    startWindow(*form);
    // A failed start-up is reported, but the window is still returned.
    EXPECT_TRUE(form->startedUp());
    return *form;
}
