#include "platform/ShellOpen.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

bool XdgShellOpener::Open(const QString& file, const QString& workingFolder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    const QString folder = workingFolder.isEmpty() ? QDir::currentPath() : workingFolder;
    return QProcess::startDetached(program, {file}, folder);
}
