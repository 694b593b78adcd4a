// Stands in for a user's alert command: writes what it was given (its parent, its arguments,
// its standard input and the alert's environment) to the file ALERT_PROBE_OUT names.
// "--sleep" first makes it wait far longer than a run may take; "--exit=N" ends it with N.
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
    if (argc > 1 && std::strcmp(argv[1], "--sleep") == 0)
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
