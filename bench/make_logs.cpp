// Writes main logs as the poller does, for benchmarks run as whole processes:
//   make_logs FOLDER LINES COUNT   ->  FOLDER/main1.log ... mainCOUNT.log
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchData.h"
#include "logs/FileFunc.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER LINES COUNT\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t lines = std::strtoull(argv[2], nullptr, 10);
    const int count = std::atoi(argv[3]);
    for (int i = 1; i <= count; ++i) {
        const std::string name = folder + "/main" + std::to_string(i) + ".log";
        if (!ReplaceFileContent(name, MakeLog(lines, static_cast<unsigned>(i), true))) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
