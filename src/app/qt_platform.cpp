// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/qt_platform.h"

#include <QCoreApplication>

#include <chrono>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QThread>

namespace {

std::optional<FileDialogAnswer> runDialog(QWidget* parent, const FileDialogRequest& r, bool save)
{
    QFileDialog dlg(parent, r.title, r.startDir);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The open dialog does not insist that the file exists; saving replaces
    // an existing file without asking.
    dlg.setFileMode(QFileDialog::AnyFile);
    if (save) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = qtNameFilters(r.filter);
    dlg.setNameFilters(filters);
    int selected = 1;
    if (r.filterIndex >= 1 && r.filterIndex <= filters.size()) {
        dlg.selectNameFilter(filters.at(r.filterIndex - 1));
        selected = r.filterIndex;
    }
    // Qt adds the default suffix to a bare name before anyone sees it: it
    // must be that of the file type chosen, or "run1" saved as PNG would come
    // back as "run1.jpg".
    dlg.setDefaultSuffix(filterSuffix(r.filter, selected, r.defaultExt));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &r, &filters](const QString& chosen) {
        const qsizetype idx = filters.indexOf(chosen);
        if (idx >= 0) dlg.setDefaultSuffix(filterSuffix(r.filter, int(idx) + 1, r.defaultExt));
    });
    if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogAnswer a;
    a.path = QFileInfo(dlg.selectedFiles().first()).absoluteFilePath();
    const int idx = filters.indexOf(dlg.selectedNameFilter());
    a.filterIndex = idx >= 0 ? idx + 1 : 1;
    return a;
}

} // namespace

QStringList qtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts.at(i).trimmed();
        // Qt separates patterns by spaces, and matches by the patterns in the
        // description's last parentheses: they must be the real ones, or
        // "(*.*)" would hide every file without a dot.
        QString pattern = parts.at(i + 1);
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        pattern = pattern.simplified();
        const qsizetype open = desc.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && desc.endsWith(QLatin1Char(')'))) desc = desc.left(open).trimmed();
        out << desc + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return out;
}

QString filterSuffix(const QString& filter, int index, const QString& fallback)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    const qsizetype at = 2 * qsizetype(index - 1) + 1;
    if (index < 1 || at >= parts.size()) return fallback;
    const QString first = parts.at(at).split(QLatin1Char(';')).first().trimmed();
    if (!first.startsWith(QStringLiteral("*."))) return fallback;
    const QString ext = first.mid(2);
    // "*.*" and the like name no extension.
    if (ext.isEmpty() || ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?'))) return fallback;
    return ext;
}

double QtPlatform::nowSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void QtPlatform::sleepMs(int ms)
{
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

void QtPlatform::showMessage(const QString& text)
{
    QMessageBox box(parent_);
    box.setWindowTitle(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

std::optional<FileDialogAnswer> QtPlatform::openFileDialog(const FileDialogRequest& request)
{
    return runDialog(parent_, request, false);
}

std::optional<FileDialogAnswer> QtPlatform::saveFileDialog(const FileDialogRequest& request)
{
    return runDialog(parent_, request, true);
}

QChar QtPlatform::decimalSeparator() const
{
    const QString sep = QLocale::system().decimalPoint();
    // Only a point or a comma is meaningful to the number rules.
    return sep == QStringLiteral(",") ? QLatin1Char(',') : QLatin1Char('.');
}

QString QtPlatform::executablePath() const { return QCoreApplication::applicationFilePath(); }
