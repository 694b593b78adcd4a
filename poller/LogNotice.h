#pragma once

#include <QObject>
#include <QPalette>
#include <QPushButton>
#include <QString>

#include "logs/LogAppender.h"
#include "support/xTray.h"

// Tells the user, with nothing to click away, that lines of a log are not being written: the
// log's button in the window turns red and says why in its tooltip, the tray icon's tooltip
// says it too, and a tray balloon comes once when the trouble starts. Everything goes back
// when the log takes its lines again.
class LogNotice : public QObject {
    Q_OBJECT
  public:
    enum class Log { Main, Delta };

    LogNotice(xTray& tray, QPushButton* mainButton, QPushButton* deltaButton,
              QObject* parent = nullptr);

    // For a LogAppender: may be called on any thread; the window shows it on its own. Valid
    // until the handler is taken off the appender, which the owner does before this ends.
    LogAppender::StateHandler HandlerFor(Log log);

    void Show(Log log, const LogAppender::State& state);
    void ShowReadmeFailure(const QString& reason);

    // "Kordaxi", and a line for each trouble.
    QString TrayText() const;
    // The line for a log in trouble; empty when it has none.
    static QString Text(Log log, const LogAppender::State& state);

  private:
    struct Entry {
        QPushButton* button;
        QPalette palette;  // the button's own
        QString text;
    };
    Entry& Of(Log log) { return log == Log::Main ? main_ : delta_; }

    xTray& tray_;
    Entry main_;
    Entry delta_;
    QString readme_;
};
