#include "platform/SignalQuit.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <QSocketNotifier>

namespace {

std::atomic<int> gWriteFd{-1};

extern "C" void OnSignal(int signalNumber) {
    // write may change errno while the interrupted code is about to test its own, so the old value
    // is put back.
    const int savedErrno = errno;
    const int fd = gWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalQuit::SignalQuit(std::initializer_list<int> signalNumbers, Afterwards afterwards,
                       QObject* parent)
    : QObject(parent), afterwards_(afterwards) {
    int fds[2];
    if (gWriteFd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readFd_ = fds[0];
    gWriteFd.store(fds[1]);

    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int signalNumber : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Saved saved{signalNumber, {}};
        // Ignored by whoever started us (nohup for SIGHUP): it stays ignored.
        if (::sigaction(signalNumber, nullptr, &saved.previous) != 0 ||
            saved.previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signalNumber, &action, &saved.previous) == 0) {
            saved_.push_back(saved);
            sigaddset(&unblock, signalNumber);
        }
    }
    if (saved_.empty()) {
        ::close(readFd_);
        ::close(gWriteFd.exchange(-1));
        readFd_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalQuit::Drain);
    // A signal that waited while blocked arrives here, into the pipe, and is read by the loop.
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

SignalQuit::~SignalQuit() {
    if (afterwards_ == Afterwards::KeepUntilExit && readFd_ >= 0) {
        // The handler stays and the pipe with it (closing either end could let the handler write
        // into a reused descriptor or raise SIGPIPE); what it writes now is never read.
        delete notifier_;
        return;
    }
    for (const Saved& saved : saved_)
        ::sigaction(saved.signalNumber, &saved.previous, nullptr);
    if (readFd_ < 0)
        return;
    delete notifier_;
    ::close(gWriteFd.exchange(-1));
    ::close(readFd_);
}

void SignalQuit::Drain() {
    unsigned char bytes[16];
    // Reads until the pipe is empty; O_NONBLOCK makes that last read fail instead of stalling the
    // event loop.
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT Requested(bytes[i]);
    }
}
