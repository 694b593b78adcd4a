/*
 * Queues alerts and feeds them to a child process one after another. The front of queue_ is the
 * alert being run and stays there until Ended pops it, so the handlers can read it from there.
 * Send starts a run only when the queue was empty; after that Ended starts the next. A failed
 * start, an exit and a kill by the timer all come to Ended, which reports through the alert's
 * callback.
 */
#include "alerts/CommandChannel.h"

#include <QProcessEnvironment>

#include "alerts/AlertSettings.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"
#include "platform/ProcessGroup.h"

CommandChannel::CommandChannel(const std::string& command, int killAfterMs, QObject* parent)
    : AlertChannel(parent), killAfterMs_(killAfterMs) {
    const std::vector<std::string> words = SplitCommand(command);
    if (!words.empty()) {
        // The setting's text is Windows-1251, like every stored text; the program gets Unicode.
        program_ = FromAnsi(FindProgram(words.front()));
        for (std::size_t i = 1; i < words.size(); ++i)
            arguments_ << FromAnsi(words[i]);
    }
    kill_.setSingleShot(true);
    // killed_ is set before the kill, so that the finished handler can tell a timeout from a crash
    // of the program's own.
    connect(&kill_, &QTimer::timeout, this, [this] {
        if (process_) {
            killed_ = true;
            KillGroup(group_);
            process_->kill();
        }
    });
}

CommandChannel::~CommandChannel() {
    if (process_) {
        // Disconnected first, so that the kill does not call Ended on a channel being destroyed.
        process_->disconnect(this);
        KillGroup(group_);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

void CommandChannel::Send(const Alert& alert, Done done) {
    if (static_cast<int>(queue_.size()) >= kQueueLimit) {
        // The front entry is already running, so the oldest waiting one goes: with 100 queued, the
        // second is dropped and the new alert makes it 100 again.
        const auto oldest = queue_.size() > 1 ? queue_.begin() + 1 : queue_.begin();
        if (oldest->done)
            oldest->done(false, QStringLiteral("команда: оповещение брошено, очередь полна"));
        queue_.erase(oldest);
    }
    queue_.push_back({QString::fromStdString(alert.rule), FromAnsi(alert.title),
                      FromAnsi(alert.text), std::move(done)});
    if (queue_.size() == 1)
        Run();
}

void CommandChannel::Run() {
    if (queue_.empty() || process_)
        return;
    const Pending& p = queue_.front();
    auto* process = new QProcess(this);
    process_ = process;
    killed_ = false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KORDAXI_ALERT_RULE"), p.rule);
    environment.insert(QStringLiteral("KORDAXI_ALERT_TITLE"), p.title);
    environment.insert(QStringLiteral("KORDAXI_ALERT_TEXT"), p.text);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    StartInOwnGroup(*process);
    connect(process, &QProcess::started, this, [this] {
        const QByteArray input = (queue_.front().text + QLatin1Char('\n')).toUtf8();
        process_->write(input);
        // The end of input lets a program that reads to the end finish.
        process_->closeWriteChannel();
        Q_EMIT Started();
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors are left alone: a crash also brings finished, and ending the run twice
        // would pop the next alert.
        if (error == QProcess::FailedToStart)
            Ended(ProcessReason(error));
    });
    connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (killed_)
            Ended(QStringLiteral("остановлена через %1 с").arg(killAfterMs_ / 1000.0));
        else if (status != QProcess::NormalExit)
            Ended(QStringLiteral("упала"));
        else if (code != 0)
            Ended(QStringLiteral("код выхода %1").arg(code));
        else
            Ended({});
    });
    // Started before the process, because a start that fails at once calls Ended, which has to
    // find the timer running to stop it.
    kill_.start(killAfterMs_);
    process->start(program_, arguments_, QIODevice::ReadWrite);
    // Known from the fork on, before the start is told: a kill that comes first finds it. A start
    // that failed at once has ended this run already, and may have begun the next.
    if (process_ == process)
        group_ = process->processId();
}

void CommandChannel::Ended(const QString& why) {
    kill_.stop();
    // What the run left running in the background (`cmd &`) ends with it.
    KillGroup(group_);
    group_ = 0;
    if (process_) {
        // This may run inside a signal of the process itself, hence deleteLater and not delete.
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
    }
    Done done = std::move(queue_.front().done);
    queue_.pop_front();
    if (!queue_.empty())
        Run();
    // Called last, when the queue has moved on, so a callback may call Send.
    if (done)
        done(why.isEmpty(),
             why.isEmpty() ? why : QStringLiteral("команда %1: %2").arg(program_, why));
}
