// SPDX-License-Identifier: GPL-3.0-or-later
// Model files (whole settings sets saved and loaded by hand) and the reset to
// the defaults.

#include "app/TForm1.h"

#include <unistd.h>

#include <QDir>

#include "settings/record.h"

namespace {

// Both model dialogs: the same filter and extension. "*" is what accepts any
// file on Linux: "*.*" would want a dot.
const QString kModelFilter = QStringLiteral("Quorvane Model Files (*.qvm)|*.qvm|All the files (*.*)|*");
const QString kModelExt = QStringLiteral("qvm");

} // namespace

QString TForm1::getZARPdir()
{
    return QString::fromStdString(settings::getZARPdir(platform().executablePath().toStdString()));
}

QString TForm1::dialogFolder()
{
    // An installed program lives in /usr/bin, where nobody can save a model.
    const QString dir = getZARPdir();
    if (::access(QFile::encodeName(dir).constData(), W_OK) == 0) return dir;
    return QDir::currentPath() + QLatin1Char('/');
}

std::optional<QString> TForm1::askFileName(bool save, const QString& title, const QString& filter,
                                           const QString& defaultExt, QString& fileName, int* filterIndex)
{
    FileDialogRequest request;
    request.title = title;
    request.startDir = dialogFolder();
    request.filter = filter;
    request.defaultExt = defaultExt;
    request.fileName = fileName;
    if (filterIndex) request.filterIndex = *filterIndex;
    const auto answer = save ? platform().saveFileDialog(request) : platform().openFileDialog(request);
    if (!answer) return std::nullopt;
    fileName = answer->path;
    if (filterIndex) *filterIndex = answer->filterIndex;
    return answer->path;
}

void TForm1::ButtonResetSettingsClick()
{
    mySettings = settings::defaultSettings();
    UpdateDisplaysFromSettings();
    setWindowTitle(formTitle);
}

void TForm1::ButtonLoadModelClick()
{
    const std::optional<QString> path = askFileName(false, QStringLiteral("LOAD A MODEL"), kModelFilter, kModelExt,
                                                    openDialogFileName, &openDialogFilterIndex);
    if (!path) return;

    // A file that cannot be read leaves the settings as they were; say so
    // rather than let the user believe the model is loaded.
    if (!settings::readRecordFile(path->toStdString(), mySettings)) {
        platform().showMessage(QStringLiteral("Unable to load the model\r\n") + *path);
        return;
    }
    UpdateDisplaysFromSettings();
    // A calculator that cannot compute the loaded inputs reports why; the
    // model is loaded all the same.
    guarded([this] { ButtonCalculateDCClick(); });
    guarded([this] { ButtonCalculateStepperClick(); });
    guarded([this] { ButtonCalculateFocuserClick(); });
    setWindowTitle(formTitle + *path);
}

void TForm1::ButtonSaveModelClick()
{
    const std::optional<QString> path = askFileName(true, QStringLiteral("SAVE MODEL AS"), kModelFilter, kModelExt,
                                                    saveDialogFileName, &saveDialogFilterIndex);
    if (!path) {
        platform().showMessage(QStringLiteral("Model not saved"));
        return;
    }
    setWindowTitle(formTitle + *path);
    try {
        UpdateSettingsFromDisplays();
        settings::writeRecordFile(path->toStdString(), mySettings);
    } catch (const std::exception&) {
        platform().showMessage(QStringLiteral("Unable to save"));
    }
}
