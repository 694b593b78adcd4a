/*
 * Picks numbers out of the standings page by plain text search and formats the texts built from a
 * sample. A lookup goes in three steps, block marker, contestant's name, value marker, each
 * starting from where the one before was found. A missing percentage becomes -1, whose minus sign
 * in the formatted line later marks the whole sample as invalid.
 */
#include "poller/PageParser.h"

#include "logs/NumberText.h"
#include "platform/TextSearch.h"
#include "sample/ContestantName.h"

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// Position of the contestant's name after the block marker, or npos.
std::size_t FindName(std::string_view text, std::string_view name) {
    const std::size_t block = FindNoCase(text, kBlockMarker);
    if (block == kNpos)
        return kNpos;
    // Starting at the block skips the same name where it stands earlier on the page.
    return FindNoCase(text, name, block);
}

// Up to count characters right after a marker found at or after from.
std::string_view AfterMarker(std::string_view text, std::string_view marker, std::size_t from,
                             std::size_t count, bool& found) {
    const std::size_t at = FindNoCase(text, marker, from);
    found = at != kNpos;
    if (!found)
        return {};
    const std::size_t start = at + marker.size();
    // The marker may be the last thing in the text: found is then true with an empty result, which
    // GetPercent turns into -1 and GetBarHeight into 0.
    if (start >= text.size())
        return {};
    return text.substr(start, count);
}

}  // namespace

double GetPercent(std::string_view text, std::string_view name) {
    const std::size_t at = FindName(text, name);
    if (at == kNpos)
        return -1;
    bool found = false;
    std::string_view raw = AfterMarker(text, kPercentMarker, at, 5, found);
    if (!found)
        return -1;
    // Holds the 5 characters asked for above; the two sizes must change together. A comma becomes
    // a point for the parser, so "12,34" is read as 12.34.
    char chars[5];
    for (std::size_t i = 0; i < raw.size(); ++i)
        chars[i] = raw[i] == ',' ? '.' : raw[i];
    const LeadingNumber n = ParseLeadingNumber(std::string_view(chars, raw.size()));
    // A percentage text without a digit means the layout moved: count it as missing.
    return n.hasDigit ? n.value : -1;
}

std::int32_t GetBarHeight(std::string_view text, std::string_view name) {
    const std::size_t at = FindName(text, name);
    if (at == kNpos)
        return 0;
    bool found = false;
    std::string_view raw = AfterMarker(text, kBarMarker, at, 2, found);
    if (!found)
        return 0;
    // Parsing stops at the first character that is not part of the number, so "5p" gives 5.
    return RoundToInt32(ParseLeadingNumber(raw).value);
}

std::string FormattedLine(const minime& sample, char decimalSeparator) {
    std::string line;
    // Five values as long as "100.00" and four tabs take 34 characters, so this normally avoids a
    // second allocation.
    line.reserve(40);
    for (int i = 1; i <= kContestantCount; ++i) {
        if (i > 1)
            line.push_back('\t');
        AppendFixed(line, sample.P(i), decimalSeparator);
    }
    return line;
}

bool IsValidFormattedLine(std::string_view formattedLine) {
    // One missing percentage is enough: -1 is written as "-1.00", and its minus sign rejects the
    // line. No other part of the line may therefore hold a "-".
    return formattedLine.find('-') == std::string_view::npos;
}

std::string DurationText(double seconds, std::size_t characters, char decimalSeparator) {
    // Windows-1251 bytes of "Последнее получение длилось:", " сек  (" and " кб.)".
    static constexpr std::string_view kLead =
        "\xCF\xEE\xF1\xEB\xE5\xE4\xED\xE5\xE5 \xEF\xEE\xEB\xF3\xF7\xE5\xED\xE8\xE5 "
        "\xE4\xEB\xE8\xEB\xEE\xF1\xFC:";
    static constexpr std::string_view kSeconds = " \xF1\xE5\xEA  (";
    static constexpr std::string_view kKilobytes = " \xEA\xE1.)";
    std::string text(kLead);
    AppendFixed(text, seconds, decimalSeparator);
    text += kSeconds;
    // With one byte a character the count is also the size in bytes: 51200 characters give 50.00.
    AppendFixed(text, static_cast<double>(characters) / 1024.0, decimalSeparator);
    text += kKilobytes;
    return text;
}
