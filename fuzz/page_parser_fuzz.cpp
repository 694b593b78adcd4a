// The standings page as it comes from the socket: the five percentages, the bar heights, the
// sampling's validity rule and the status text, on any bytes.
#include <cstdint>
#include <string>

#include "chart/StatusText.h"
#include "fuzz/FuzzSupport.h"
#include "platform/TextSearch.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

namespace {

// The search written the slow, obvious way.
std::size_t PlainFind(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < needle.size() && FoldCase1251(static_cast<unsigned char>(text[i + j])) ==
                                        FoldCase1251(static_cast<unsigned char>(needle[j])))
            ++j;
        if (j == needle.size())
            return i;
    }
    return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    minime sample;
    for (int i = 1; i <= kContestantCount; ++i) {
        sample.SetP(i, GetPercent(text, ContestantName(i)));
        const std::int32_t bar = GetBarHeight(text, ContestantName(i));
        FUZZ_CHECK(bar >= -9 && bar <= 99);  // two characters at most, a sign among them
    }
    bool allNonNegative = true;
    for (int i = 1; i <= kContestantCount; ++i) {
        FUZZ_CHECK(sample.P(i) == -1 || sample.P(i) >= -9999);
        allNonNegative = allNonNegative && sample.P(i) >= 0;
    }
    for (char separator : {',', '.'}) {
        const std::string line = FormattedLine(sample, separator);
        // The validity rule, "no '-' in the formatted line", is the rule "no percentage below 0".
        FUZZ_CHECK(IsValidFormattedLine(line) == allNonNegative);
        if (IsValidFormattedLine(line))
            FUZZ_CHECK(!StatusText(sample, separator).empty());
    }
    for (std::string_view marker : {kBlockMarker, kPercentMarker, kBarMarker}) {
        const std::size_t from = size ? data[0] % (size + 1) : 0;
        FUZZ_CHECK(FindNoCase(text, marker, from) == PlainFind(text, marker, from));
    }
    return 0;
}
