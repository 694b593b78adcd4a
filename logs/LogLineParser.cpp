#include "logs/LogLineParser.h"

#include <cstdint>
#include <cstring>

#include "logs/DateText.h"
#include "logs/FieldMarks.h"
#include "logs/LittleWord.h"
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
    // As TimeValueFromSeconds gives it, without a call for every line.
    out = static_cast<double>(h * 3600 + m * 60 + s) / static_cast<double>(kSecondsPerDay);
    return true;
}

// Up to 15 digits with at most four decimals after "," or ".": an exact integer over an exact
// power of ten, which is the correctly rounded value.
inline bool FastNumber(std::string_view f, double& out) {
    const ShortDecimal d = ScanShortDecimal(f.data(), f.data() + f.size());
    if (!d.ok || d.stop != f.data() + f.size())
        return false;
    out = d.value;
    return true;
}

// True when every byte of v is an ASCII digit.
inline bool AllDigits(std::uint64_t v) {
    return ((v & 0xF0F0F0F0F0F0F0F0ull) |
            (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) == 0x3333333333333333ull;
}

constexpr double kPow10[] = {1, 10, 100, 1000, 10000};

// The low nibbles of the top k bytes of a word: the digits of a k-digit run that ends there.
constexpr std::uint64_t kTopDigits[9] = {0,
                                         0x0F00000000000000ull,
                                         0x0F0F000000000000ull,
                                         0x0F0F0F0000000000ull,
                                         0x0F0F0F0F00000000ull,
                                         0x0F0F0F0F0F000000ull,
                                         0x0F0F0F0F0F0F0000ull,
                                         0x0F0F0F0F0F0F0F00ull,
                                         0x0F0F0F0F0F0F0F0Full};
// The top k bytes of a word.
constexpr std::uint64_t kTopBytes[5] = {0, 0xFF00000000000000ull, 0xFFFF000000000000ull,
                                        0xFFFFFF0000000000ull, 0xFFFFFFFF00000000ull};

// Field [start, end) of q, every byte of which is a digit or a separator (bit i of separators
// for byte i of q): the value ScanShortDecimal gives, worked out from one word while the field
// is at most eight bytes. The eight bytes before q + end can be read.
[[gnu::always_inline]] inline bool ShortField(const char* q, unsigned start, unsigned end,
                                              std::uint32_t separators, double& out) {
    const unsigned length = end - start;
    if (length - 1 >= 8)
        return FastNumber(std::string_view(q + start, length), out);
    // The field's eight bytes end at its end: its first byte lands at byte 8 - length.
    std::uint64_t v = Load8(q + end - 8);
    const std::uint32_t sep = (separators >> start) & ((1u << length) - 1);
    unsigned digits = length, decimals = 0;
    if (sep) {
        if (sep & (sep - 1))
            return false;
        decimals = length - 1 - static_cast<unsigned>(std::countr_zero(sep));
        --digits;
        if (digits == 0 || decimals > 4)
            return false;
        // The digits before the separator move up over it: one run of digits at the top.
        v = (v & kTopBytes[decimals]) | ((v << 8) & ~kTopBytes[decimals]);
    }
    // The bytes before the digits count as leading zeros.
    v &= kTopDigits[digits];
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    out = static_cast<double>(v) / kPow10[decimals];
    return true;
}

// The low nibbles of the top k bytes of a 32-bit word.
constexpr std::uint32_t kTopDigits32[5] = {0, 0x0F000000u, 0x0F0F0000u, 0x0F0F0F00u, 0x0F0F0F0Fu};

// Field [start, end) of q as ShortField takes it, when it holds at most four digits: the
// digits as a run for FourRuns and the number of decimals. false: any other field.
[[gnu::always_inline]] inline bool ShortRun(const char* q, unsigned start, unsigned end,
                                            std::uint32_t separators, std::uint32_t& run,
                                            unsigned& decimals) {
    const unsigned length = end - start;
    if (length - 1 >= 5)
        return false;
    std::uint64_t v = Load8(q + end - 8);
    const std::uint32_t sep = (separators >> start) & ((1u << length) - 1);
    unsigned digits = length;
    decimals = 0;
    if (sep) {
        if (sep & (sep - 1))
            return false;
        decimals = length - 1 - static_cast<unsigned>(std::countr_zero(sep));
        --digits;
        if (digits == 0)
            return false;
        v = (v & kTopBytes[decimals]) | ((v << 8) & ~kTopBytes[decimals]);
    }
    if (digits > 4)
        return false;
    run = static_cast<std::uint32_t>(v >> 32) & kTopDigits32[digits];
    return true;
}

// "hh:mm:ss" from one word, as FastTime reads it.
inline bool WordTime(const char* p, double& out) {
    std::uint64_t v = Load8(p);
    // The colons, bytes 2 and 5, as "0" for the digit check.
    if (((v >> 16) & 0xFF) != ':' || ((v >> 40) & 0xFF) != ':')
        return false;
    v = (v & ~0x0000FF0000FF0000ull) | 0x0000300000300000ull;
    if (!AllDigits(v))
        return false;
    v &= 0x0F0F0F0F0F0F0F0Full;
    const unsigned h = static_cast<unsigned>(v & 0xFF) * 10 + static_cast<unsigned>(v >> 8 & 0xFF);
    const unsigned m =
        static_cast<unsigned>(v >> 24 & 0xFF) * 10 + static_cast<unsigned>(v >> 32 & 0xFF);
    const unsigned s =
        static_cast<unsigned>(v >> 48 & 0xFF) * 10 + static_cast<unsigned>(v >> 56 & 0xFF);
    if (h > 23 || m > 59 || s > 59)
        return false;
    out = static_cast<double>(h * 3600 + m * 60 + s) / static_cast<double>(kSecondsPerDay);
    return true;
}

// The five numbers of a written line one after the other: fields 1 to 4 end at a tab, the
// last one at the end of the line.
bool ParseNumbersOneByOne(const char* at, const char* end, double values[5]) {
    for (int field = 0; field < 5; ++field) {
        const ShortDecimal d = ScanShortDecimal(at, end);
        if (!d.ok || (field < 4 ? d.stop == end || *d.stop != '\t' : d.stop != end))
            return false;
        values[field] = d.value;
        at = d.stop + 1;
    }
    return true;
}

inline bool Store(const double values[5], minime& sample) {
    sample.P1 = values[0];
    sample.P2 = values[1];
    sample.P3 = values[2];
    sample.P4 = values[3];
    sample.P5 = values[4];
    return true;
}

}  // namespace

bool LogLineParser::ParseWritten(std::string_view line, minime& sample) {
    // "dd.mm.yyyy<TAB>hh:mm:ss" and five short numbers, as the writers put them, in one pass.
    // Anything else is left to the full parser, which gives the same answer for these lines.
    const char* p = line.data();
    const std::size_t n = line.size();
    if (n < 29 || p[10] != '\t' || p[19] != '\t')
        return false;
    // Ten bytes as two words that overlap.
    if (lastDateLength_ == 10 && Load8(p) == Load8(lastDateText_) &&
        Load8(p + 2) == Load8(lastDateText_ + 2)) {
        sample.XDATE = lastDate_;
    } else {
        const auto date = ParseDateText(std::string_view(p, 10));
        if (!date)
            return false;
        std::memcpy(lastDateText_, p, 10);
        lastDateLength_ = 10;
        lastDate_ = *date;
        sample.XDATE = *date;
    }
    if (!WordTime(p + 11, sample.XTIME))
        return false;
    double values[5];
    // The five numbers: where their tabs and separators stand, found for all at once.
    const char* const q = p + 20;
    const std::size_t rest = n - 20;
    if (rest > 32)
        return ParseNumbersOneByOne(q, p + n, values) && Store(values, sample);
    const FieldMarks marks = FindFieldMarks(q, rest);
    // Four tabs, no more, no fewer: a missing one stands at 32, past the end.
    std::uint32_t tabs = marks.tabs;
    const unsigned t0 = static_cast<unsigned>(std::countr_zero(tabs));
    tabs &= tabs - 1;
    const unsigned t1 = static_cast<unsigned>(std::countr_zero(tabs));
    tabs &= tabs - 1;
    const unsigned t2 = static_cast<unsigned>(std::countr_zero(tabs));
    tabs &= tabs - 1;
    const unsigned t3 = static_cast<unsigned>(std::countr_zero(tabs));
    tabs &= tabs - 1;
    // Nothing but digits, separators and the four tabs.
    if (tabs != 0 || t3 >= rest ||
        (marks.tabs | marks.separators | marks.digits) !=
            (std::uint32_t{0xFFFFFFFF} >> (32 - rest)))
        return false;
    const std::uint32_t seps = marks.separators;
    // Mostly no field holds more than four digits: the digits of four fields made numbers at
    // once, and the fifth's.
    std::uint32_t runs[8] = {};
    unsigned decimals[5];
    if (ShortRun(q, 0, t0, seps, runs[0], decimals[0]) &&
        ShortRun(q, t0 + 1, t1, seps, runs[1], decimals[1]) &&
        ShortRun(q, t1 + 1, t2, seps, runs[2], decimals[2]) &&
        ShortRun(q, t2 + 1, t3, seps, runs[3], decimals[3]) &&
        ShortRun(q, t3 + 1, static_cast<unsigned>(rest), seps, runs[4], decimals[4])) {
        std::int32_t m[8];
        FourRuns(runs, m);
        FourRuns(runs + 4, m + 4);
        sample.P1 = static_cast<double>(m[0]) / kPow10[decimals[0]];
        sample.P2 = static_cast<double>(m[1]) / kPow10[decimals[1]];
        sample.P3 = static_cast<double>(m[2]) / kPow10[decimals[2]];
        sample.P4 = static_cast<double>(m[3]) / kPow10[decimals[3]];
        sample.P5 = static_cast<double>(m[4]) / kPow10[decimals[4]];
        return true;
    }
    if (!ShortField(q, 0, t0, seps, values[0]) || !ShortField(q, t0 + 1, t1, seps, values[1]) ||
        !ShortField(q, t1 + 1, t2, seps, values[2]) ||
        !ShortField(q, t2 + 1, t3, seps, values[3]) ||
        !ShortField(q, t3 + 1, static_cast<unsigned>(rest), seps, values[4]))
        return false;
    return Store(values, sample);
}

LineVerdict LogLineParser::Parse(std::string_view line, minime& sample) {
    if (ParseWritten(line, sample))
        return LineVerdict::Sample;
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
