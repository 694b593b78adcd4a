#include "logs/LogReader.h"

#include "logs/DateText.h"
#include "logs/NumberText.h"

namespace {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "hh:mm:ss" exactly, as the writers put it; anything else goes through the full parser.
inline bool FastTime(std::string_view f, double& out) {
    if (f.size() != 8 || f[2] != ':' || f[5] != ':')
        return false;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (!IsDigit(f[i]))
            return false;
    const int h = (f[0] - '0') * 10 + (f[1] - '0');
    const int m = (f[3] - '0') * 10 + (f[4] - '0');
    const int s = (f[6] - '0') * 10 + (f[7] - '0');
    if (h > 23 || m > 59 || s > 59)
        return false;
    out = TimeValueFromSeconds(h * 3600 + m * 60 + s);
    return true;
}

// Up to 15 digits with at most four decimals after "," or ".": an exact integer over an exact
// power of ten, which is the correctly rounded value.
inline bool FastNumber(std::string_view f, double& out) {
    static constexpr double kPow10[] = {1, 10, 100, 1000, 10000};
    if (f.empty() || f.size() > 16)
        return false;
    std::uint64_t mantissa = 0;
    int digits = 0, decimals = -1;
    for (char c : f) {
        if (IsDigit(c)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            decimals += decimals >= 0;
        } else if ((c == ',' || c == '.') && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || decimals > 4)
        return false;
    out = static_cast<double>(mantissa) / kPow10[decimals < 0 ? 0 : decimals];
    return true;
}

}  // namespace

LineVerdict LogLineParser::Parse(std::string_view line, minime& sample) {
    std::string_view fields[7];
    std::size_t count = 0, start = 0;
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (line[i] != '\t')
            continue;
        if (count == 6)
            return LineVerdict::Skipped;  // an eighth field
        fields[count++] = line.substr(start, i - start);
        start = i + 1;
    }
    fields[count++] = line.substr(start);
    if (count != 7)
        return LineVerdict::Skipped;

    if (lastDateLength_ > 0 && fields[0] == std::string_view(lastDateText_, lastDateLength_)) {
        sample.XDATE = lastDate_;
    } else {
        const auto date = ParseDateText(fields[0]);
        if (!date)
            return LineVerdict::Unreadable;
        if (fields[0].size() <= sizeof lastDateText_) {
            fields[0].copy(lastDateText_, fields[0].size());
            lastDateLength_ = fields[0].size();
            lastDate_ = *date;
        }
        sample.XDATE = *date;
    }
    if (!FastTime(fields[1], sample.XTIME)) {
        const auto time = ParseTimeText(fields[1]);
        if (!time)
            return LineVerdict::Unreadable;
        sample.XTIME = *time;
    }
    double p[5];
    for (int i = 0; i < 5; ++i) {
        if (FastNumber(fields[2 + i], p[i]))
            continue;
        const auto v = ParseLogNumber(fields[2 + i]);
        if (!v)
            return LineVerdict::Unreadable;
        p[i] = *v;
    }
    sample.P1 = p[0];
    sample.P2 = p[1];
    sample.P3 = p[2];
    sample.P4 = p[3];
    sample.P5 = p[4];
    return LineVerdict::Sample;
}
