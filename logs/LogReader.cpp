#include "logs/LogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "logs/DateText.h"
#include "logs/FieldMarks.h"
#include "logs/FileFunc.h"
#include "logs/NumberText.h"
#include "logs/ParallelFor.h"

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

// Eight bytes as a little-endian word: byte 0 of the text lowest.
inline std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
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

std::size_t PiecesFor(std::size_t textSize, unsigned threads) {
    // Pieces of at least 256 KB; a few per thread, so a slow thread holds up little.
    constexpr std::size_t kMinPiece = std::size_t{256} << 10;
    const std::size_t most = std::size_t{std::max(1u, threads)} * 4;
    return std::clamp<std::size_t>(textSize / kMinPiece, 1, most);
}

namespace {

// A text of size n is cut into pieces at the points n * k / count: piece k starts right after
// the first CR LF that begins at or after its point, or at the text's end when there is none.
// Every CR LF ends a line wherever the reading starts, so each piece starts a line.
std::size_t CutPoint(std::size_t n, std::size_t k, std::size_t count) {
    return n / count * k + n % count * k / count;
}

struct PieceRead {
    std::vector<minime> samples;
    LogReadResult read;
    std::size_t lineEnds = 0;  // CR LF in the piece
    std::string badLine;
};

void ReadPiece(std::string_view piece, bool first, PieceRead& out) {
    std::size_t count = 0;
    for (std::size_t at = piece.find("\r\n"); at != std::string_view::npos;
         at = piece.find("\r\n", at + 2))
        ++count;
    out.lineEnds = count;
    // Filled apart and moved in at the end: the pieces' vectors sit side by side, and growing
    // them in place would share cache lines between the threads.
    std::vector<minime> samples;
    samples.reserve(count + 1);
    // Line 0 of the file is the first line of the first piece only. Other pieces number their
    // lines from 1 here, and their place in the file is added when the pieces are joined.
    out.read =
        ReadLogLines(piece, first ? 0 : 1, [&samples](const minime& s) { samples.push_back(s); });
    out.samples = std::move(samples);
    if (!out.read.complete) {
        out.badLine = std::string(out.read.lineText);
        out.read.lineText = {};
        if (!first)
            --out.read.lineNumber;
    }
}

// The pieces in order, up to the first that stopped at an unreadable line.
LogBlocks JoinPieces(std::vector<PieceRead>& pieces) {
    LogBlocks out;
    std::size_t linesBefore = 0;
    for (PieceRead& piece : pieces) {
        out.result.samples += piece.read.samples;
        out.result.skipped += piece.read.skipped;
        out.blocks.push_back(std::move(piece.samples));
        if (!piece.read.complete) {
            out.result.complete = false;
            out.result.lineNumber = linesBefore + piece.read.lineNumber;
            out.badLineText = std::move(piece.badLine);
            break;
        }
        linesBefore += piece.lineEnds;
    }
    return out;
}

}  // namespace

LogBlocks ReadLogBlocks(std::string_view text, unsigned threads, std::size_t pieces) {
    const std::size_t count =
        pieces ? std::min(pieces, text.size() + 1) : PiecesFor(text.size(), threads);
    std::vector<std::size_t> starts(count + 1, text.size());
    starts[0] = 0;
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t crlf = text.find("\r\n", CutPoint(text.size(), k, count));
        starts[k] = crlf == std::string_view::npos ? text.size() : crlf + 2;
    }
    std::vector<PieceRead> read(count);
    ParallelFor(count, threads, [&](std::size_t k) {
        ReadPiece(text.substr(starts[k], starts[k + 1] - starts[k]), k == 0, read[k]);
    });
    return JoinPieces(read);
}

namespace {

// What a field of a line too long to hold comes down to. While its text between the spaces
// around it is short, that text itself; past that, a date or time field can no longer parse
// (neither takes more than ten characters between its spaces), and a number field keeps its
// sign, its first significant digits, whether any digit after them is not 0, and its decimal
// exponent: enough to give the same double, or the same refusal, as the whole text.
class LongField {
  public:
    void Add(char c) {
        if (c == ' ') {
            if (length_ > 0)
                ++pendingSpaces_;
            return;
        }
        if (pendingSpaces_ > 0) {
            // A space inside the field: every field parser refuses it.
            length_ += pendingSpaces_;
            if (kept_.size() <= kKeep)
                kept_.append(std::min<std::uint64_t>(pendingSpaces_, kKeep + 1 - kept_.size()),
                             ' ');
            pendingSpaces_ = 0;
            state_ = State::Bad;
        }
        ++length_;
        if (kept_.size() <= kKeep)
            kept_.push_back(c);
        AddToNumber(c);
    }

    // Whether nothing more of the field can change its stand-in: it is too long to be a date
    // or a time, or not a number.
    bool Settled(bool number) const { return length_ > kKeep && (!number || state_ == State::Bad); }

    // A short text that the field parsers read as they read the whole field.
    void AppendStandIn(std::string& out, bool number) const {
        if (length_ <= kKeep) {
            out += kept_;
            return;
        }
        const bool complete =
            state_ == State::Integer || state_ == State::Fraction || state_ == State::Exponent;
        if (!number || !complete || !anyDigit_) {
            out += '?';
            return;
        }
        if (negative_)
            out += '-';
        if (!significant_) {
            out += '0';
            return;
        }
        out += "0.";
        out += digits_;
        if (sticky_)
            out += '1';
        out += 'e';
        out += std::to_string(integerDigits_ - leadingZeros_ +
                              (exponentNegative_ ? -exponent_ : exponent_));
    }

  private:
    static constexpr std::size_t kKeep = 64;
    // A double's rounding never turns on a digit past the 768th significant one; the rest
    // only tells whether the value lies above the digits kept.
    static constexpr std::size_t kDigits = 800;
    static constexpr std::int64_t kExponentLimit = 1'000'000'000'000;

    enum class State : unsigned char {
        Start,
        Integer,
        Fraction,
        ExponentStart,
        ExponentSign,
        Exponent,
        Bad
    };

    void MantissaDigit(char c, bool integer) {
        anyDigit_ = true;
        integerDigits_ += integer;
        if (!significant_) {
            if (c == '0') {
                ++leadingZeros_;
                return;
            }
            significant_ = true;
        }
        if (digits_.size() < kDigits)
            digits_.push_back(c);
        else if (c != '0')
            sticky_ = true;
    }

    void ExponentDigit(char c) {
        exponent_ = std::min(exponent_ * 10 + (c - '0'), kExponentLimit);
        state_ = State::Exponent;
    }

    // The number's grammar as ParseLogNumber takes it: one sign, digits with at most one
    // "," or ".", then an exponent with digits.
    void AddToNumber(char c) {
        const bool digit = c >= '0' && c <= '9';
        const bool separator = c == ',' || c == '.';
        const bool e = c == 'e' || c == 'E';
        switch (state_) {
            case State::Start:
                if (c == '+' || c == '-') {
                    negative_ = c == '-';
                    state_ = State::Integer;
                    return;
                }
                state_ = State::Integer;
                [[fallthrough]];
            case State::Integer:
                if (digit)
                    MantissaDigit(c, true);
                else if (separator)
                    state_ = State::Fraction;
                else
                    state_ = e && anyDigit_ ? State::ExponentStart : State::Bad;
                return;
            case State::Fraction:
                if (digit)
                    MantissaDigit(c, false);
                else
                    state_ = e && anyDigit_ ? State::ExponentStart : State::Bad;
                return;
            case State::ExponentStart:
                if (c == '+' || c == '-') {
                    exponentNegative_ = c == '-';
                    state_ = State::ExponentSign;
                } else if (digit) {
                    ExponentDigit(c);
                } else {
                    state_ = State::Bad;
                }
                return;
            case State::ExponentSign:
            case State::Exponent:
                if (digit)
                    ExponentDigit(c);
                else
                    state_ = State::Bad;
                return;
            case State::Bad:
                return;
        }
    }

    std::string kept_;
    std::uint64_t length_ = 0;  // from the first character that is not a space to the last
    std::uint64_t pendingSpaces_ = 0;
    State state_ = State::Start;
    bool negative_ = false;
    bool anyDigit_ = false;
    bool significant_ = false;
    bool sticky_ = false;
    bool exponentNegative_ = false;
    std::int64_t integerDigits_ = 0;
    std::int64_t leadingZeros_ = 0;
    std::int64_t exponent_ = 0;
    std::string digits_;
};

// A line too long to hold, taken in as it is read.
class LongLine {
  public:
    void Add(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n && field_ < 7; ++i) {
            if (fields_[field_].Settled(field_ >= 2)) {
                const void* tab = std::memchr(p + i, '\t', n - i);
                if (!tab)
                    return;
                i = static_cast<std::size_t>(static_cast<const char*>(tab) - p);
            }
            if (p[i] == '\t')
                ++field_;
            else
                fields_[field_].Add(p[i]);
        }
    }
    // The same verdict and sample as the whole line gives.
    LineVerdict Parse(LogLineParser& parser, minime& sample) const {
        if (field_ != 6)
            return LineVerdict::Skipped;
        std::string line;
        for (int i = 0; i < 7; ++i) {
            if (i > 0)
                line += '\t';
            fields_[i].AppendStandIn(line, i >= 2);
        }
        return parser.Parse(line, sample);
    }

  private:
    int field_ = 0;
    LongField fields_[7];
};

enum class Got { Bytes, Error, Short };

// The most data lines that bytes of a log can hold: a data line takes at least 24 bytes with
// its CR LF ("1.1.1900", "1:1", five one-digit numbers, six TABs), the last one 22 without.
std::size_t MostSamples(std::size_t bytes) {
    return (bytes + 2) / 24 + 1;
}

// The bytes of a file up to end; a bounded source was measured at the start, and a file that
// ends before that has changed.
struct Source {
    int fd;
    std::size_t end;
    bool bounded;

    // Up to n bytes at offset at, fewer only at the end; got says how many.
    Got Read(std::size_t at, char* into, std::size_t n, std::size_t& got) const {
        got = 0;
        if (bounded)
            n = at < end ? std::min(n, end - at) : 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, into + got, n - got, static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return Got::Error;
            if (r == 0)
                return bounded ? Got::Short : Got::Bytes;
            got += static_cast<std::size_t>(r);
        }
        return Got::Bytes;
    }
};

// Offset of the first CR LF in [from, to) of p, the LF included; to when there is none.
std::size_t FindLineEnd(const char* p, std::size_t from, std::size_t to) {
    while (from + 1 < to) {
        const void* cr = std::memchr(p + from, '\r', to - from - 1);
        if (!cr)
            return to;
        from = static_cast<std::size_t>(static_cast<const char*>(cr) - p);
        if (p[from + 1] == '\n')
            return from;
        ++from;
    }
    return to;
}

struct PieceOut {
    LogReadResult read;
    std::size_t lineEnds = 0;  // CR LF in the piece
    std::string badLine;
};

// One piece of a file read through a buffer of limits.lineCap + limits.readSize bytes: the
// piece starts after the first CR LF whose CR lies at or after from (at the file's start for
// the first piece) and takes the lines that start before the first CR LF whose CR lies at or
// after nextCut (the file's end for the last piece). Its samples go to sink in file order.
template <class Sink>
class PieceReader {
  public:
    PieceReader(const Source& source, const LogReadLimits& limits, char* buffer, Sink& sink,
                PieceOut& out)
        : source_(source), limits_(limits), buffer_(buffer), sink_(sink), out_(out) {}

    Got Read(std::size_t from, std::size_t nextCut, bool first, bool last) {
        nextCut_ = nextCut;
        last_ = last;
        index_ = first ? 0 : 1;
        std::size_t start = from;
        if (!first) {
            bool found = false;
            const Got g = FindStart(from, start, found);
            if (g != Got::Bytes || !found)
                return g;
        }
        const Got g = Lines(start);
        if (!first && !out_.read.complete)
            --out_.read.lineNumber;  // its place in the file is added when pieces are joined
        return g;
    }

  private:
    Got FindStart(std::size_t from, std::size_t& start, bool& found) {
        // Lines are short: a small read first, larger ones while no line end comes. One byte
        // more than is searched, for the LF after a CR at the end.
        std::size_t step = std::min<std::size_t>(limits_.readSize, 4096);
        for (std::size_t at = from;; at += step, step = std::min(step * 4, limits_.readSize)) {
            if (!last_ && at >= nextCut_)
                return Got::Bytes;
            std::size_t got = 0;
            const Got g = source_.Read(at, buffer_, step + 1, got);
            if (g != Got::Bytes)
                return g;
            const std::size_t crlf = FindLineEnd(buffer_, 0, got);
            if (crlf < std::min(got, step)) {
                if (!last_ && at + crlf >= nextCut_)
                    return Got::Bytes;  // this piece is empty: the next one starts there
                start = at + crlf + 2;
                found = true;
                return Got::Bytes;
            }
            if (got <= step)
                return Got::Bytes;  // the file's end, with no line start in the piece
        }
    }

    // A line of the piece; false when it was unreadable, which ends the piece.
    bool Line(std::string_view line, const LongLine* longLine) {
        if (index_ == 0)
            return true;
        const LineVerdict v =
            longLine ? longLine->Parse(parser_, sample_) : parser_.Parse(line, sample_);
        if (v == LineVerdict::Sample) {
            sink_(static_cast<const minime&>(sample_));
            ++out_.read.samples;
        } else if (v == LineVerdict::Skipped) {
            out_.read.skipped += !line.empty();
        } else if (v == LineVerdict::Unreadable) {
            out_.read.complete = false;
            out_.read.lineNumber = index_ + 1;
            // However it came: a line that long is told by its first lineCap bytes.
            out_.badLine = std::string(line.substr(0, limits_.lineCap));
            return false;
        }
        return true;
    }

    // After a line that ended with CR LF at file offset cr: whether the piece goes on.
    bool Ended(std::size_t cr) {
        ++out_.lineEnds;
        ++index_;
        return last_ || cr < nextCut_;
    }

    Got Fill(std::size_t base, std::size_t& have, bool& eof) {
        std::size_t got = 0;
        const Got g = source_.Read(base + have, buffer_ + have, limits_.readSize, got);
        have += got;
        eof = got < limits_.readSize;
        return g;
    }

    Got Lines(std::size_t base) {
        std::size_t have = 0, lineStart = 0, searched = 0;
        bool eof = false;
        for (;;) {
            for (;;) {
                const std::size_t crlf = FindLineEnd(buffer_, searched, have);
                if (crlf == have)
                    break;
                if (!Line(std::string_view(buffer_ + lineStart, crlf - lineStart), nullptr))
                    return Got::Bytes;
                if (!Ended(base + crlf))
                    return Got::Bytes;
                lineStart = searched = crlf + 2;
            }
            if (eof) {
                // The last line, with no CR LF after it.
                Line(std::string_view(buffer_ + lineStart, have - lineStart), nullptr);
                return Got::Bytes;
            }
            // What is left is the start of a line: to the front, and read on after it.
            std::memmove(buffer_, buffer_ + lineStart, have - lineStart);
            base += lineStart;
            have -= lineStart;
            lineStart = 0;
            searched = have > 0 ? have - 1 : 0;
            if (have > limits_.lineCap) {
                bool more = false;
                const Got g = LongLineToEnd(base, have, eof, more);
                if (g != Got::Bytes || !more)
                    return g;
                searched = 0;
                continue;
            }
            const Got g = Fill(base, have, eof);
            if (g != Got::Bytes)
                return g;
        }
    }

    // The line at the buffer's start, longer than lineCap, through to its end; on return the
    // buffer holds what follows it. more: the piece goes on.
    Got LongLineToEnd(std::size_t& base, std::size_t& have, bool& eof, bool& more) {
        std::string prefix;
        if (index_ > 0)
            prefix.assign(buffer_, limits_.lineCap);
        LongLine line;
        for (;;) {
            const std::size_t crlf = FindLineEnd(buffer_, 0, have);
            if (crlf < have || eof) {
                if (index_ > 0)
                    line.Add(buffer_, crlf);
                if (!Line(prefix, &line))
                    return Got::Bytes;
                if (crlf == have)
                    return Got::Bytes;  // the file's last line
                if (!Ended(base + crlf))
                    return Got::Bytes;
                const std::size_t next = crlf + 2;
                std::memmove(buffer_, buffer_ + next, have - next);
                base += next;
                have -= next;
                more = true;
                return Got::Bytes;
            }
            // All but the last byte, which may be the CR of the line's end.
            if (index_ > 0)
                line.Add(buffer_, have - 1);
            buffer_[0] = buffer_[have - 1];
            base += have - 1;
            have = 1;
            const Got g = Fill(base, have, eof);
            if (g != Got::Bytes)
                return g;
        }
    }

    const Source& source_;
    const LogReadLimits& limits_;
    char* buffer_;
    Sink& sink_;
    PieceOut& out_;
    LogLineParser parser_;
    minime sample_;
    std::size_t nextCut_ = 0;
    bool last_ = true;
    std::size_t index_ = 0;
};

// Reads the pieces of the file into store.parts, one Store::Piece each, which takes a piece's
// samples through its Sink(). false where the file cannot be opened or read.
template <class Store>
bool ReadFilePieces(const std::string& name, unsigned threads, std::size_t pieces,
                    LogReadLimits limits, Store& store, std::vector<PieceOut>& outs) {
    limits.readSize = std::max<std::size_t>(limits.readSize, 1);
    limits.lineCap = std::max<std::size_t>(limits.lineCap, 1);
    std::size_t size = 0;
    const OpenFile file(OpenForReading(name, size));
    if (file.fd < 0)
        return false;
    // Each piece costs a reservation and a search for its first line: on many cores one piece
    // a thread measured fastest in a fresh process; on few, some 16 pieces, so that a core
    // another program holds up leaves little behind.
    std::size_t count =
        pieces ? std::min(pieces, std::max<std::size_t>(size / 4, 1))
               : std::min<std::size_t>(PiecesFor(size, threads), std::max(threads, 16u));
    const std::size_t bufferSize = limits.lineCap + limits.readSize;

    auto attempt = [&](const Source& source) {
        outs.assign(count, PieceOut());
        store.Reset(count);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false}, changed{false};
        const unsigned workers =
            static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), count));
        ParallelFor(workers, workers, [&](std::size_t) {
            // Not cleared first: every byte is written by a read before it is looked at.
            const std::unique_ptr<char[]> buffer(new char[bufferSize]);
            for (std::size_t k = next++; k < count && !failed && !changed; k = next++) {
                const std::size_t from = k == 0 ? 0 : CutPoint(size, k, count);
                const std::size_t nextCut = k + 1 == count ? size : CutPoint(size, k + 1, count);
                // Filled on this thread's own and moved in at the end: pieces side by side
                // in one vector would share cache lines with every sample.
                typename Store::Piece piece = store.Make();
                PieceOut out;
                piece.Begin(nextCut - from);
                auto sink = piece.Sink();
                PieceReader<decltype(sink)> reader(source, limits, buffer.get(), sink, out);
                const Got g = reader.Read(from, nextCut, k == 0, k + 1 == count);
                piece.Done();
                store.parts[k] = std::move(piece);
                outs[k] = std::move(out);
                if (g != Got::Bytes) {
                    (g == Got::Short ? changed : failed) = true;
                    return;
                }
            }
        });
        return failed ? Got::Error : changed ? Got::Short : Got::Bytes;
    };

    Got g = Got::Short;
    if (count > 1) {
        g = attempt(Source{file.fd, size, true});
        // Bytes past the size taken at the start: the file grew while it was read.
        char probe = 0;
        if (g == Got::Bytes && ::pread(file.fd, &probe, 1, static_cast<off_t>(size)) > 0)
            g = Got::Short;
    }
    if (g == Got::Short) {
        // Read whole, as it is now, in one piece.
        count = 1;
        store.Clear();
        g = attempt(Source{file.fd, 0, false});
    }
    if (g != Got::Bytes) {
        store.Clear();
        outs.clear();
        return false;
    }
    return true;
}

// The pieces in order, up to the first that stopped at an unreadable line; join(k) takes
// piece k's samples.
template <class Join>
LogReadResult JoinOuts(std::vector<PieceOut>& outs, std::string& badLine, Join&& join) {
    LogReadResult result;
    std::size_t linesBefore = 0;
    for (std::size_t k = 0; k < outs.size(); ++k) {
        result.samples += outs[k].read.samples;
        result.skipped += outs[k].read.skipped;
        join(k);
        if (!outs[k].read.complete) {
            result.complete = false;
            result.lineNumber = linesBefore + outs[k].read.lineNumber;
            badLine = std::move(outs[k].badLine);
            break;
        }
        linesBefore += outs[k].lineEnds;
    }
    return result;
}

// Each piece's samples in blocks of at most one chunk's size: no block ever grows by copying.
struct BlockStore {
    struct Piece {
        std::vector<std::vector<minime>> blocks;
        void Begin(std::size_t) {}
        auto Sink() {
            return [this](const minime& s) {
                if (blocks.empty() || blocks.back().size() == SampleSeries::kChunkSamples) {
                    blocks.emplace_back();
                    blocks.back().reserve(SampleSeries::kChunkSamples);
                }
                blocks.back().push_back(s);
            };
        }
        void Done() {
            if (!blocks.empty() && blocks.back().size() < SampleSeries::kChunkSamples / 2)
                blocks.back().shrink_to_fit();
        }
    };
    std::vector<Piece> parts;
    Piece Make() { return Piece(); }
    void Reset(std::size_t count) { parts.assign(count, Piece()); }
    void Clear() { parts.clear(); }
};

// The samples straight into a series a piece, the room for as many as the piece can hold
// taken at once; the extremes are taken while the sample is at hand.
struct SeriesStore {
    struct Piece {
        SampleSeries series;
        double highest = -HUGE_VAL;
        double lowest = HUGE_VAL;
        // At most 2^24 samples (896 MiB, untouched until written): past that, chunks.
        void Begin(std::size_t bytes) {
            series.Reserve(std::min<std::size_t>(MostSamples(bytes), std::size_t{1} << 24));
        }
        auto Sink() {
            return [this](const minime& s) {
                series.push_back(s);
                for (const double p : {s.P1, s.P2, s.P3, s.P4, s.P5}) {
                    highest = p > highest ? p : highest;
                    lowest = p < lowest ? p : lowest;
                }
            };
        }
        void Done() { series.ShrinkToFit(); }
    };
    std::vector<Piece> parts;
    Piece Make() { return Piece(); }
    void Reset(std::size_t count) {
        parts.clear();
        parts.resize(count);
    }
    void Clear() { parts.clear(); }
};

// Each piece's samples straight to a sink of the caller's.
struct SinkStore {
    struct Piece {
        std::unique_ptr<LogPieceSink> sink;
        void Begin(std::size_t bytes) { sink->Begin(bytes); }
        auto Sink() {
            return [s = sink.get()](const minime& sample) { s->Add(sample); };
        }
        void Done() { sink->Done(); }
    };
    const std::function<std::unique_ptr<LogPieceSink>()>& make;
    std::vector<Piece> parts;
    Piece Make() { return Piece{make()}; }
    void Reset(std::size_t count) {
        parts.clear();
        parts.resize(count);
    }
    void Clear() { parts.clear(); }
};

}  // namespace

bool ReadLogFileBlocks(const std::string& name, unsigned threads, LogBlocks& out,
                       std::size_t pieces, const LogReadLimits& limits) {
    out = LogBlocks();
    BlockStore store;
    std::vector<PieceOut> outs;
    if (!ReadFilePieces(name, threads, pieces, limits, store, outs))
        return false;
    out.result = JoinOuts(outs, out.badLineText, [&](std::size_t k) {
        for (std::vector<minime>& block : store.parts[k].blocks)
            out.blocks.push_back(std::move(block));
    });
    return true;
}

bool ReadLogFileSeries(const std::string& name, unsigned threads, LogSeries& out,
                       std::size_t pieces, const LogReadLimits& limits) {
    out = LogSeries();
    SeriesStore store;
    std::vector<PieceOut> outs;
    if (!ReadFilePieces(name, threads, pieces, limits, store, outs))
        return false;
    out.result = JoinOuts(outs, out.badLineText, [&](std::size_t k) {
        out.samples.Append(std::move(store.parts[k].series));
        out.highest = std::max(out.highest, store.parts[k].highest);
        out.lowest = std::min(out.lowest, store.parts[k].lowest);
    });
    return true;
}

bool ReadLogFilePieces(const std::string& name, unsigned threads,
                       const std::function<std::unique_ptr<LogPieceSink>()>& make, LogPieces& out,
                       const LogReadLimits& limits) {
    out = LogPieces();
    SinkStore store{make, {}};
    std::vector<PieceOut> outs;
    if (!ReadFilePieces(name, threads, 0, limits, store, outs))
        return false;
    out.result = JoinOuts(outs, out.badLineText, [&](std::size_t k) {
        out.sinks.push_back(std::move(store.parts[k].sink));
    });
    return true;
}
