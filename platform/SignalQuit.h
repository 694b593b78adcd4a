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
// process; the previous dispositions come back when it goes, unless it is made to keep them:
// a program's own instance keeps them until the process ends, so that a second signal (as
// `timeout` sends one to the process and one to its group) that lands while the program is
// tearing down after the first does not kill it half way.
class SignalQuit : public QObject {
    Q_OBJECT
  public:
    enum class Afterwards { RestorePrevious, KeepUntilExit };

    explicit SignalQuit(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT},
                        Afterwards afterwards = Afterwards::RestorePrevious,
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
    Afterwards afterwards_;
    int readFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
