#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/common/TestFiles.h"

// Whether a tool is on PATH.
inline bool Found(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// A shell command in the background; its process group is ended with the object.
class Background {
  public:
    explicit Background(const std::string& command) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Background() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

  private:
    pid_t pid_ = -1;
};

// Waits for a server to write its first line; a bounded poll, the server is another process.
inline std::string FirstLine(const std::string& file) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = ReadWholeFile(file);
        if (const auto nl = text.find('\n'); nl != std::string::npos)
            return text.substr(0, nl);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}
