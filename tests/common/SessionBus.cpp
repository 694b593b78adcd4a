#include "tests/common/SessionBus.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

SessionBus::SessionBus(const std::string& folder) {
    const std::string socket = folder + "/bus";
    const std::string address = "unix:path=" + socket;
    pid_ = fork();
    if (pid_ == 0) {
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               ("--address=" + address).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    // The daemon is ready once its socket exists.
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0) {
            address_ = address;
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "dbus-daemon ended at once (is it installed?)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_ = "dbus-daemon made no socket";
}

SessionBus::~SessionBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}
