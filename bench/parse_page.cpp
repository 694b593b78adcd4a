// One reading of a standings page as a fresh process meets it, for compare_bench to time as a
// whole process beside the plain marker scan:
//   parse_page PAGE            the five percentages and the validity of their line, once
//   parse_page --memmem PAGE   memmem of the three markers, once
// Prints the microseconds of that one call, timed inside the process (cold heap and caches).
#include <string.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "logs/FileFunc.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

int main(int argc, char** argv) {
    const bool scan = argc == 3 && std::string_view(argv[1]) == "--memmem";
    if (argc != 2 && !scan) {
        std::fprintf(stderr, "usage: parse_page [--memmem] PAGE\n");
        return 2;
    }
    std::string page;
    if (!ReadFileBytes(argv[argc - 1], page)) {
        std::perror(argv[argc - 1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    if (scan) {
        for (std::string_view m : {kBlockMarker, kPercentMarker, kBarMarker})
            found += memmem(page.data(), page.size(), m.data(), m.size()) != nullptr;
    } else {
        minime s;
        for (int i = 1; i <= kContestantCount; ++i)
            s.SetP(i, GetPercent(page, ContestantName(i)));
        found = IsValidFormattedLine(FormattedLine(s, ','));
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.2f\n", us);
    return found > 0 ? 0 : 1;
}
