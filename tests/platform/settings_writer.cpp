// The other process of the settings store's concurrency test: writes "<prefix><n>" = n for n
// from 0 to count-1 under HKEY_CURRENT_USER\Software\Kordaxi of the store in folder. It says
// "ready" and waits for a line on its input first, so that both writers start together.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/Environment.h"
#include "platform/SettingsFileStore.h"
#include "support/Registry.h"
#include "tests/doubles/FixedEnvironment.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: settings_writer FOLDER PREFIX COUNT\n");
        return 2;
    }
    SettingsFileStore store(argv[1]);
    const FixedEnvironment environment;
    Registry registry(store, environment, '.');
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);

    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    for (int n = 0; n < count; ++n)
        registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", prefix + std::to_string(n),
                          REG_DWORD, RegVariant{}, RegVariant{static_cast<std::int32_t>(n)});
    return 0;
}
