// The poller's side of the two-process merge test: appends count delta-log lines, as fast as
// it can, each with a percentage that names the line. Three times on the way, at a quarter,
// half and three quarters, it writes a byte to descriptor 4 and waits for one on descriptor 3:
// the test merges in between, so a merge meets lines still to come however the two are
// scheduled.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "tests/doubles/LockedAppend.h"

namespace {

constexpr int kGo = 3;
constexpr int kWaiting = 4;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string log = argv[1];
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % (count / 4) == 0) {
            char byte = 'w';
            if (write(kWaiting, &byte, 1) != 1 || read(kGo, &byte, 1) != 1)
                return 3;
        }
        minime s;
        s.P1 = i;
        s.P2 = 100 - i % 100;
        const std::string stamp = cGMT::GetText(39352 + i / 86400, (i % 86400) / 86400.0);
        AppendLogLine(log, DeltaLogLine(stamp, s, ','));
    }
    return 0;
}
