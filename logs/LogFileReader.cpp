#include "logs/LogFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "logs/FileFunc.h"
#include "logs/NumberText.h"
#include "logs/ParallelFor.h"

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
            out_.read.skipped += longLine != nullptr || !line.empty();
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
