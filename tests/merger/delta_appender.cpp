// The poller's side of the two-process merge test: appends count delta-log lines, as fast as
// it can, each with a percentage that names the line.
#include <cstdlib>
#include <string>

#include "logs/LogLine.h"
#include "logs/cGMT.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string log = argv[1];
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        minime s;
        s.P1 = i;
        s.P2 = 100 - i % 100;
        const std::string stamp = cGMT::GetText(39352 + i / 86400, (i % 86400) / 86400.0);
        AppendLogLine(log, DeltaLogLine(stamp, s, ','));
    }
    return 0;
}
