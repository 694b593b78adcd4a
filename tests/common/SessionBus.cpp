/*
 * Forks a dbus-daemon on a socket in the folder and holds the constructor until the daemon has
 * printed its address or the start has failed. Failure leaves address_ empty and the reason in
 * error_; the destructor ends and reaps the daemon.
 */
#include "tests/common/SessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

SessionBus::SessionBus(const std::string& folder) {
    const std::string address = "unix:path=" + folder + "/bus";
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The daemon prints its address on this descriptor once it listens.
        if (ready[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(ready[1], 3);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=3", ("--address=" + address).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a daemon that dies early shows up as end of file instead
    // of a full wait.
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        error_ = "fork failed";
        return;
    }
    std::string printed;
    pollfd p{ready[0], POLLIN, 0};
    while (printed.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buffer[512];
        const ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (printed.find('\n') == std::string::npos) {
        error_ = "dbus-daemon did not start (is it installed?)";
        return;
    }
    address_ = address;
}

SessionBus::~SessionBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}
