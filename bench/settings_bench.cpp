// The settings store on a large file: the poller's key holding N values (or N subkeys of one
// value each), read once for "timer" and then "timer" written by a fresh process of its own,
// with that process's peak memory. The written file is checked to differ from the old one in
// that value's digits alone.
//   build/bench/settings_bench [--keys] [N...]      (10000 100000 1000000 by default)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "logs/FileFunc.h"
#include "platform/Environment.h"
#include "platform/Regedit4.h"
#include "platform/SettingsFileStore.h"
#include "support/Registry.h"
#include "tests/doubles/FixedEnvironment.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Dword(std::uint32_t n) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return data;
}

// The file as the store itself would write it: N values (or keys) before "timer".
std::string MakeSettings(std::size_t n, bool keys) {
    RegKey root("HKEY_CURRENT_USER", "");
    RegKey* key = root.CreatePath("Software\\Kordaxi", "REG_DWORD");
    char name[32];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "v%07zu", i);
        if (keys)
            root.CreatePath("Software\\Kordaxi\\" + std::string(name), "")
                ->SetValue("x", REG_SZ, std::string("host.example:8080") + '\0');
        else if (i % 2)
            key->SetValue(name, REG_DWORD, Dword(static_cast<std::uint32_t>(i)));
        else
            key->SetValue(name, REG_SZ, std::string("host.example:8080") + '\0');
    }
    key = root.CreatePath("Software\\Kordaxi", "");
    key->SetValue("timer", REG_DWORD, Dword(10));
    return FormatRegedit4(root, "HKEY_CURRENT_USER");
}

// Times the read and the write on the file in folder, in this process, and prints them with
// the process's peak memory: the store's cost alone, the file made by the parent.
int RunOne(const std::string& folder) {
    SettingsFileStore store(folder);
    const FixedEnvironment environment;
    Registry registry(store, environment, '.');
    auto start = Clock::now();
    const RegVariant timer =
        registry.Value(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer", REG_DWORD, RegVariant{});
    const double readMs = MillisecondsSince(start);
    if (timer != RegVariant{std::int32_t{10}})
        return 3;

    start = Clock::now();
    registry.SetValue(HKEY_CURRENT_USER, "Software\\Kordaxi", "timer", REG_DWORD, RegVariant{},
                      RegVariant{std::int32_t{30}});
    const double writeMs = MillisecondsSince(start);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%10.1f ms %10.1f ms %9.1f MB", readMs, writeMs, usage.ru_maxrss / 1024.0);
    std::fflush(stdout);
    return 0;
}

// One size: the file made here, read and written by a fresh process, the result checked here.
bool RunSize(std::size_t n, bool keys) {
    BenchDir dir("kordaxi-settings-bench");
    const std::string file = dir.file("HKEY_CURRENT_USER.reg");
    const std::string before = MakeSettings(n, keys);
    if (!ReplaceFileContent(file, before))
        return false;
    std::printf("%9zu %-6s %9.1f MB ", n, keys ? "keys" : "values", before.size() / 1e6);
    std::fflush(stdout);

    const char* args[] = {"/proc/self/exe", "--one", dir.path().c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(args), environ) !=
        0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf(" failed (status %d)\n", status);
        return false;
    }

    std::string after;
    if (!ReadFileBytes(file, after))
        return false;
    std::string expected = before;
    const std::string oldLine = "\"timer\"=dword:0000000a\r\n";
    expected.replace(expected.rfind(oldLine), oldLine.size(), "\"timer\"=dword:0000001e\r\n");
    const bool same = after == expected;
    std::printf("  %s\n", same ? "same bytes" : "DIFFERENT BYTES");
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one")
        return RunOne(argv[2]);
    bool keys = false;
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keys")
            keys = true;
        else
            sizes.push_back(std::stoul(a));
    }
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};

    std::printf("%9s %-6s %12s %13s %13s %12s\n", "N", "shape", "file", "read", "write",
                "peak RSS");
    std::fflush(stdout);
    int failed = 0;
    for (const std::size_t n : sizes)
        failed += RunSize(n, keys) ? 0 : 1;
    return failed ? 1 : 0;
}
