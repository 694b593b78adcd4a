#pragma once

#include <csignal>
#include <initializer_list>
#include <vector>

#include <QObject>

class QSocketNotifier;

// Turns termination signals into an orderly close on the event loop. The handler only writes
// the signal's number into a pipe; the loop reads it and emits Requested, where the program
// closes its windows as if the user had. The signals are unblocked once the handler is in place,
// so a starter that blocks them before exec can send one early without killing the program.
// A signal ignored when it is made (SIGHUP under nohup) is left ignored. One instance per
// process; the previous dispositions come back when it goes.
class SignalQuit : public QObject {
    Q_OBJECT
  public:
    explicit SignalQuit(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT},
                        QObject* parent = nullptr);
    ~SignalQuit() override;
    SignalQuit(const SignalQuit&) = delete;
    SignalQuit& operator=(const SignalQuit&) = delete;

    // False when the pipe or a handler could not be set up; the signals then act as before.
    bool Active() const { return notifier_ != nullptr; }

  Q_SIGNALS:
    void Requested(int signalNumber);

  private:
    void Drain();

    struct Saved {
        int signalNumber;
        struct sigaction previous;
    };
    std::vector<Saved> saved_;
    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
