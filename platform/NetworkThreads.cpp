/*
 * Looks through the names of the process's threads every five milliseconds until none is the one
 * Qt gives an access manager's thread, or until the bound has passed.
 */
#include "platform/NetworkThreads.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

// The thread name Qt gives an access manager's thread, as the kernel keeps it (15 bytes).
constexpr char kNetworkThread[] = "QNetworkAccessM";

bool NetworkThreadRunning() {
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
         !error && task != end; task.increment(error)) {
        // A thread may end between the listing and this open; the read then fails and it counts as
        // gone.
        std::ifstream comm(task->path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kNetworkThread)
            return true;
    }
    return false;
}

}  // namespace

bool AwaitNetworkThreadsEnd(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (NetworkThreadRunning()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
