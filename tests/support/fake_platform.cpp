// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_platform.h"

#include <stdexcept>
#include <string>

void FakePlatform::sleepMs(int ms)
{
    // Every sleep is recorded, even zero or negative; only positive ones move the clock, and
    // onSleep sees the new time.
    sleeps.push_back(ms);
    if (ms > 0) nowMs += ms;
    if (onSleep) onSleep(nowMs);
}

void FakePlatform::showMessage(const QString& text)
{
    // The message is recorded before onMessage runs, so the callback already finds it in messages.
    messages << text;
    if (onMessage) onMessage(text);
}

void FakePlatform::answerDialog(const QString& path, int filterIndex)
{
    answers_.push_back(FileDialogAnswer{path, filterIndex});
}

void FakePlatform::cancelDialog() { answers_.push_back(std::nullopt); }

// Answers are used first in, first out, whichever kind of dialog asks; a nullopt answer is a
// scripted cancel.
std::optional<FileDialogAnswer> FakePlatform::nextAnswer(const char* kind)
{
    // An unscripted dialog is a fault of the test, not a silent cancel.
    if (answers_.empty()) throw std::logic_error(std::string("FakePlatform: unscripted ") + kind + " dialog");
    auto a = answers_.front();
    answers_.pop_front();
    return a;
}

std::optional<FileDialogAnswer> FakePlatform::openFileDialog(const FileDialogRequest& request)
{
    // The request is recorded even when a real dialog driver answers it.
    openRequests.push_back(request);
    if (dialogs) return dialogs->openFileDialog(request);
    return nextAnswer("open");
}

std::optional<FileDialogAnswer> FakePlatform::saveFileDialog(const FileDialogRequest& request)
{
    saveRequests.push_back(request);
    if (dialogs) return dialogs->saveFileDialog(request);
    return nextAnswer("save");
}
