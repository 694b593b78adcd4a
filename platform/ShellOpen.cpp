#include "platform/ShellOpen.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// Enough for any message an opener gives; an application it runs may write far more.
constexpr qint64 kMessageLimit = 4096;

QString LastLines(QTemporaryFile& file) {
    if (!file.seek(0))
        return {};
    const qint64 size = file.size();
    if (size > kMessageLimit)
        file.seek(size - kMessageLimit);
    return QString::fromLocal8Bit(file.read(kMessageLimit)).trimmed();
}

}  // namespace

QString OpenFailureText(const OpenFailure& failure) {
    QString text =
        failure.exitCode < 0
            ? QStringLiteral("Программа xdg-open завершилась аварийно.")
            : QStringLiteral("Программа xdg-open завершилась с кодом %1.").arg(failure.exitCode);
    if (!failure.message.isEmpty())
        text += QStringLiteral("\n\n") + failure.message;
    return text;
}

XdgShellOpener::~XdgShellOpener() {
    // An opener still waiting for the application it ran in the foreground is ended; the
    // application itself is not its child's business and stays.
    for (QProcess* process : running_) {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
}

bool XdgShellOpener::Open(const QString& file, const QString& workingFolder, Failed failed) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty())
        return false;
    auto* process = new QProcess;
    auto* errors = new QTemporaryFile(process);
    process->setStandardErrorFile(errors->open() ? errors->fileName() : QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setWorkingDirectory(workingFolder.isEmpty() ? QDir::currentPath() : workingFolder);
    process->start(program, {file});
    // Only as long as exec takes: what the opener then does is watched without waiting.
    if (!process->waitForStarted(-1)) {
        delete process;
        return false;
    }
    running_.push_back(process);
    const auto at = std::prev(running_.end());
    QObject::connect(process, &QProcess::finished, process,
                     [this, at, process, errors, failed = std::move(failed)](
                         int code, QProcess::ExitStatus status) {
                         running_.erase(at);
                         process->deleteLater();
                         if ((status == QProcess::NormalExit && code == 0) || !failed)
                             return;
                         // The caller may open a modal box: nothing of this connection is used
                         // after it.
                         const Failed tell = failed;
                         tell({status == QProcess::NormalExit ? code : -1, LastLines(*errors)});
                     });
    return true;
}
