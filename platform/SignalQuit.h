#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP turned into a signal on the event loop, so that the program ends in
// order, as when the system shuts it down. One instance per program.
class SignalQuit : public QObject {
    Q_OBJECT
  public:
    explicit SignalQuit(QObject* parent = nullptr);
    ~SignalQuit() override;

  Q_SIGNALS:
    void Requested();

  private:
    QSocketNotifier* notifier_ = nullptr;
};
