/*
 * Runs tinyproxy as a child program for a test: the constructor picks a port, writes the
 * configuration and then starts the program, and the destructor ends it. The constructor does not
 * wait for the port to open, so call Up before a client connects.
 */
#include "tests/common/TinyProxy.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/common/LoopbackPort.h"
#include "tests/common/TestFiles.h"

namespace {

constexpr char kTinyProxy[] = "/usr/bin/tinyproxy";

}  // namespace

TinyProxy::TinyProxy(const std::string& folder) : folder_(folder), port_(FreeLoopbackPort()) {
    WriteFile(folder_ + "/tinyproxy.conf",
              "Port " + std::to_string(port_) +
                  "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nAllow 127.0.0.1\n"
                  "LogLevel Info\nLogFile \"" +
                  folder_ + "/tinyproxy.log\"\n");
    // -d keeps it in the foreground, so the signal sent at the end reaches the proxy itself.
    process_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{kTinyProxy, "-d", "-c", folder_ + "/tinyproxy.conf"}, folder_,
        folder_);
}

TinyProxy::~TinyProxy() {
    process_->Signal(SIGTERM);
    process_->Wait();
}

bool TinyProxy::Up() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for about 10 s at most, and gives up early once Started is false.
    while (process_->Started() && !LoopbackAccepts(port_)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return process_->Started();
}

std::string TinyProxy::Why() const {
    return process_->Err() + process_->Out() + Log();
}

std::string TinyProxy::Log() const {
    return ReadWholeFile(folder_ + "/tinyproxy.log");
}
