// The conversion of a local-time log to GMT on a text in memory, the same transform the file
// conversion applies: every line kept, every stamp shifted, and shifting back restores every
// stamp's value.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/ConvertLogToGMT.h"
#include "logs/LogReader.h"

namespace {

struct NoClock : LocalClock {
    LocalDateTime Now() const override { return {39352, 0}; }
};

std::size_t CountCrLf(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the bias, -12 to +12 hours; the rest is the log.
    const int bias = static_cast<int>(data[0] % 25) - 12;
    const std::string_view content = AsText(data + 1, size - 1);

    NoClock clock;
    const cGMT gmt(bias, clock);
    std::string after;
    const ConvertResult r = ConvertLogTextToGMT(content, gmt, after);
    switch (r.status) {
        case ConvertResult::Status::Converted: {
            FUZZ_CHECK(content.size() >= 10);
            // Every data line still has its fields; the line count and line 0 are kept.
            FUZZ_CHECK(CountCrLf(content) == CountCrLf(after));
            const std::size_t head = content.find("\r\n");
            FUZZ_CHECK(after.substr(0, head) == content.substr(0, head));
            // Converting back restores every stamp's value.
            const cGMT back(-bias, clock);
            std::string again;
            FUZZ_CHECK(ConvertLogTextToGMT(after, back, again).status ==
                       ConvertResult::Status::Converted);
            std::vector<minime> a, b;
            const LogReadResult ra =
                ReadLogSamples(content, [&a](const minime& s) { a.push_back(s); });
            const LogReadResult rb =
                ReadLogSamples(again, [&b](const minime& s) { b.push_back(s); });
            FUZZ_CHECK(ra.complete == rb.complete);
            FUZZ_CHECK(a.size() == b.size());
            for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
                FUZZ_CHECK(a[i].XDATE == b[i].XDATE && a[i].XTIME == b[i].XTIME &&
                           !a[i].IsDX(b[i]));
            break;
        }
        case ConvertResult::Status::LeftAlone:
            FUZZ_CHECK(content.size() < 10);
            break;
        case ConvertResult::Status::Unreadable:
            FUZZ_CHECK(r.lineNumber >= 2);
            FUZZ_CHECK(r.lineNumber <= CountCrLf(content) + 1);
            break;
        case ConvertResult::Status::WriteFailed:
            FUZZ_CHECK(false);  // nothing is written here
            break;
    }
    return 0;
}
