// The conversion of a local-time log to GMT on a text in memory, the same transform the file
// conversion applies: every line kept, every stamp shifted, and shifting back restores every
// stamp's value. Through a zone with daylight saving, every stamp is the moment its local time
// stands for, the offset before a change taken for a time skipped or shown twice.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/ConvertLogToGMT.h"
#include "logs/DateText.h"
#include "logs/LogReader.h"
#include "platform/UtcClock.h"
#include "tests/doubles/ManualUtcClock.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

struct NoClock : LocalClock {
    LocalDateTime Now() const override { return {39352, 0}; }
};

// The bias's zone with a saving in the middle of each year, changing at odd seconds.
class SavingZone final : public TimeZone {
  public:
    SavingZone(std::int32_t standard, std::int32_t saving) : standard_(standard), saving_(saving) {}
    std::int32_t OffsetAt(std::int64_t utc) const override {
        const std::int64_t year = 365 * std::int64_t{86400};
        const std::int64_t inYear = ((utc % year) + year) % year;
        const bool summer = inYear >= 88 * 86400 + 3937 && inYear < 298 * 86400 + 1801;
        return standard_ + (summer ? saving_ : 0);
    }
    std::int32_t standard_, saving_;
};

std::int64_t SecondsOf(const minime& s) {
    return (static_cast<std::int64_t>(s.XDATE) - 25569) * 86400 + SecondsOfDay(s.XTIME);
}

std::vector<minime> Samples(std::string_view text, bool& complete) {
    std::vector<minime> samples;
    complete =
        ReadLogLines(text, 0, [&samples](const minime& s) { samples.push_back(s); }).complete;
    return samples;
}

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
    const WholeHourGmt gmt(bias, clock);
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
            const WholeHourGmt back(-bias, clock);
            std::string again;
            FUZZ_CHECK(ConvertLogTextToGMT(after, back, again).status ==
                       ConvertResult::Status::Converted);
            std::vector<minime> a, b;
            const LogReadResult ra =
                ReadLogLines(content, 0, [&a](const minime& s) { a.push_back(s); });
            const LogReadResult rb =
                ReadLogLines(again, 0, [&b](const minime& s) { b.push_back(s); });
            FUZZ_CHECK(ra.complete == rb.complete);
            FUZZ_CHECK(a.size() == b.size());
            for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
                FUZZ_CHECK(a[i].XDATE == b[i].XDATE && a[i].XTIME == b[i].XTIME &&
                           !a[i].IsDX(b[i]));

            // The same log through a zone with a saving of half an hour or an hour.
            const SavingZone zone(-bias * 3600, data[0] % 2 == 0 ? 3600 : 1800);
            const ManualUtcClock utc;
            std::string byZone;
            FUZZ_CHECK(ConvertLogTextToGMT(content, cGMT(zone, utc), byZone).status ==
                       ConvertResult::Status::Converted);
            FUZZ_CHECK(CountCrLf(content) == CountCrLf(byZone));
            bool localComplete = false, utcComplete = false;
            const std::vector<minime> local = Samples(content, localComplete);
            const std::vector<minime> moments = Samples(byZone, utcComplete);
            FUZZ_CHECK(localComplete == utcComplete);
            FUZZ_CHECK(local.size() == moments.size());
            for (std::size_t i = 0; i < local.size() && i < moments.size(); ++i) {
                const std::int64_t l = SecondsOf(local[i]);
                std::int64_t expected = l - zone.standard_;  // skipped by the change
                for (std::int64_t u : {l - zone.standard_ - zone.saving_, l - zone.standard_}) {
                    if (u + zone.OffsetAt(u) == l) {
                        expected = u;  // the earlier offset first
                        break;
                    }
                }
                FUZZ_CHECK(SecondsOf(moments[i]) == expected);
                FUZZ_CHECK(!local[i].IsDX(moments[i]));
            }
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
