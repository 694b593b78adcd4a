// The conversion of a local-time log to GMT on a file in a folder of its own: the file is
// either converted whole, or left byte for byte as it was.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "logs/ConvertLogToGMT.h"
#include "logs/LogReader.h"

namespace {

struct NoClock : LocalClock {
    LocalDateTime Now() const override { return {39352, 0}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the bias, -12 to +12 hours; the rest is the file.
    const int bias = static_cast<int>(data[0] % 25) - 12;
    const std::string_view content = AsText(data + 1, size - 1);
    const std::string file = FuzzDir() + "/Kordaxi_Project_delta.log";
    WriteFileBytes(file, content);

    NoClock clock;
    const cGMT gmt(bias, clock);
    const ConvertResult r = ConvertLogToGMT(file, gmt);
    const std::string after = ReadFileBytesOrEmpty(file);
    switch (r.status) {
        case ConvertResult::Status::Converted: {
            // Every data line still has its fields; the line count is kept.
            std::size_t before = 0, now = 0;
            for (std::size_t at = content.find("\r\n"); at != std::string_view::npos;
                 at = content.find("\r\n", at + 2))
                ++before;
            for (std::size_t at = after.find("\r\n"); at != std::string::npos;
                 at = after.find("\r\n", at + 2))
                ++now;
            FUZZ_CHECK(before == now);
            // Converting back restores every stamp's value.
            const cGMT back(-bias, clock);
            FUZZ_CHECK(ConvertLogToGMT(file, back).status == ConvertResult::Status::Converted);
            const std::string again = ReadFileBytesOrEmpty(file);
            std::vector<minime> a, b;
            ReadLogSamples(content, [&a](const minime& s) { a.push_back(s); });
            ReadLogSamples(again, [&b](const minime& s) { b.push_back(s); });
            FUZZ_CHECK(a.size() == b.size());
            for (std::size_t i = 0; i < a.size(); ++i)
                FUZZ_CHECK(a[i].XDATE == b[i].XDATE && a[i].XTIME == b[i].XTIME &&
                           !a[i].IsDX(b[i]));
            break;
        }
        case ConvertResult::Status::LeftAlone:
            FUZZ_CHECK(content.size() < 10);
            FUZZ_CHECK(after == content);
            break;
        case ConvertResult::Status::Unreadable:
            FUZZ_CHECK(r.lineNumber >= 2);
            FUZZ_CHECK(after == content);
            break;
        case ConvertResult::Status::WriteFailed:
            FUZZ_CHECK(after == content);
            break;
    }
    return 0;
}
