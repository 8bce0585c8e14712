// SPDX-License-Identifier: GPL-3.0-or-later
#include "stub_platform.h"

#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QThread>

double StubPlatform::nowSeconds() const
{
    // steady_clock counts from an unspecified epoch, so only the difference between two calls has
    // a meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void StubPlatform::sleepMs(int ms)
{
    // The hook runs on every call, including zero-length sleeps and Sleeps::None, so sleeps that
    // never block are still seen.
    if (beforeSleep) beforeSleep(ms);
    // Zero or negative lengths never reach msleep, whose argument is unsigned.
    if (sleeps_ == Sleeps::Real && ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

void StubPlatform::showMessage(const QString& text)
{
    messages << text;
    if (echoMessages) std::fprintf(stderr, "message: %s\n", qPrintable(text));
}

QString StubPlatform::executablePath() const { return QCoreApplication::applicationFilePath(); }
