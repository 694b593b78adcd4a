// Stands in for a user's alert command: writes what it was given (its parent, its arguments,
// its standard input and the alert's environment) to the file ALERT_PROBE_OUT names.
// "--sleep" first makes it wait far longer than a run may take; "--exit=N" ends it with N;
// "--grandchild=FILE", before all, starts a child of its own that writes its PID and a line end
// to FILE and then waits as long, as a script's `cmd &` would.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--grandchild=", 13) != 0)
            continue;
        int written[2];
        if (pipe(written) != 0)
            return 3;
        if (fork() == 0) {
            std::ofstream(argv[i] + 13, std::ios::binary) << getpid() << "\n";
            close(written[1]);
            std::this_thread::sleep_for(std::chrono::seconds(60));
            return 0;
        }
        // Goes on only once the PID is there to be read.
        close(written[1]);
        char byte;
        while (read(written[0], &byte, 1) > 0) {
        }
        close(written[0]);
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sleep") == 0)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    const char* out = std::getenv("ALERT_PROBE_OUT");
    if (!out)
        return 3;
    std::ofstream file(out, std::ios::app | std::ios::binary);
    file << "parent:" << getppid() << "\n";
    for (int i = 1; i < argc; ++i)
        file << "arg:" << argv[i] << "\n";
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    file << "stdin:" << input;
    for (const char* name : {"KORDAXI_ALERT_RULE", "KORDAXI_ALERT_TITLE", "KORDAXI_ALERT_TEXT"}) {
        const char* value = std::getenv(name);
        file << name << ":" << (value ? value : "(unset)") << "\n";
    }
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--exit=", 7) == 0)
            return std::atoi(argv[i] + 7);
    return 0;
}
