#pragma once

#include <deque>
#include <string>

#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "alerts/AlertChannel.h"

// Runs a program for each alert, no shell in between: the words of the command (Windows-1251,
// as stored) as SplitCommand gives them, the alert's text and a line end on standard input, and
// KORDAXI_ALERT_RULE, KORDAXI_ALERT_TITLE and KORDAXI_ALERT_TEXT in the environment (UTF-8).
// One run at a time, in order; a run is killed after killAfterMs. Each run has a process group
// of its own, and what it started is ended with it: at the kill, when the run ends and when
// the channel goes. Its standard output is
// dropped (the headless poller's own is one line per alert), its standard error is passed on.
class CommandChannel : public AlertChannel {
    Q_OBJECT
  public:
    static constexpr int kQueueLimit = 100;

    explicit CommandChannel(const std::string& command, int killAfterMs = 10000,
                            QObject* parent = nullptr);
    ~CommandChannel() override;

    QString Name() const override { return QStringLiteral("команда"); }
    void Send(const Alert& alert, Done done = {}) override;

  Q_SIGNALS:
    void Started();

  private:
    struct Pending {
        QString rule, title, text;
        Done done;
    };
    void Run();
    void Ended(const QString& why);

    QString program_;
    QStringList arguments_;
    int killAfterMs_;
    std::deque<Pending> queue_;
    QPointer<QProcess> process_;
    qint64 group_ = 0;
    QTimer kill_;
    bool killed_ = false;
};
