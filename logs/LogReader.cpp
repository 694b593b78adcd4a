#include "logs/LogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "logs/DateText.h"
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
    out = TimeValueFromSeconds(h * 3600 + m * 60 + s);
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

}  // namespace

bool LogLineParser::ParseWritten(std::string_view line, minime& sample) {
    // "dd.mm.yyyy<TAB>hh:mm:ss" and five short numbers, as the writers put them, in one pass.
    // Anything else is left to the full parser, which gives the same answer for these lines.
    const char* p = line.data();
    const std::size_t n = line.size();
    if (n < 29 || p[10] != '\t' || p[19] != '\t')
        return false;
    if (lastDateLength_ == 10 && std::memcmp(p, lastDateText_, 10) == 0) {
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
    if (!FastTime(std::string_view(p + 11, 8), sample.XTIME))
        return false;
    double values[5];
    const char* at = p + 20;
    const char* const end = p + n;
    for (int field = 0; field < 5; ++field) {
        const ShortDecimal d = ScanShortDecimal(at, end);
        // Fields 1 to 4 end at a tab, the last one at the end of the line.
        if (!d.ok || (field < 4 ? d.stop == end || *d.stop != '\t' : d.stop != end))
            return false;
        values[field] = d.value;
        at = d.stop + 1;
    }
    sample.P1 = values[0];
    sample.P2 = values[1];
    sample.P3 = values[2];
    sample.P4 = values[3];
    sample.P5 = values[4];
    return true;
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

enum class Got { Bytes, Error, Short };

// Reads the file's bytes from buffer's end position (start + buffer size) up to `to`.
Got ReadInto(int fd, std::size_t start, std::size_t to, std::string& buffer) {
    std::size_t at = start + buffer.size();
    if (to <= at)
        return Got::Bytes;
    buffer.resize(to - start);
    while (at < to) {
        const ssize_t n =
            ::pread(fd, buffer.data() + (at - start), to - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? Got::Short : Got::Error;
        at += static_cast<std::size_t>(n);
    }
    return Got::Bytes;
}

// Offset in buffer (holding the file from start on) just after the first CR LF that begins at
// or after from, reading on towards size as needed; size - start when there is none.
Got LineStartAfter(int fd, std::size_t start, std::size_t from, std::size_t size,
                   std::string& buffer, std::size_t& at) {
    constexpr std::size_t kStep = 65536;
    std::size_t searched = from - start;
    for (;;) {
        const std::size_t crlf = std::string_view(buffer).find("\r\n", searched);
        if (crlf != std::string_view::npos) {
            at = crlf + 2;
            return Got::Bytes;
        }
        if (start + buffer.size() >= size) {
            at = size - start;
            return Got::Bytes;
        }
        searched = std::max(searched, buffer.size() > 0 ? buffer.size() - 1 : 0);
        const Got g = ReadInto(fd, start, std::min(size, start + buffer.size() + kStep), buffer);
        if (g != Got::Bytes)
            return g;
    }
}

}  // namespace

bool ReadLogFileBlocks(const std::string& name, unsigned threads, LogBlocks& out,
                       std::size_t pieces) {
    out = LogBlocks();
    auto plainly = [&] {
        FileBuffer text;
        if (!ReadFileBuffer(name, text, threads))
            return false;
        out = ReadLogBlocks(text.View(), threads, pieces);
        return true;
    };
    std::size_t size = 0;
    const OpenFile file(OpenForReading(name, size));
    const int fd = file.fd;
    if (fd < 0)
        return false;
    const std::size_t count =
        pieces ? std::min(pieces, std::max<std::size_t>(size / 4, 1)) : PiecesFor(size, threads);
    if (count <= 1)
        return plainly();

    std::vector<PieceRead> read(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false}, changed{false};
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1u, threads), count));
    ParallelFor(workers, workers, [&](std::size_t) {
        std::string buffer;
        for (std::size_t k = next++; k < count && !failed && !changed; k = next++) {
            // The piece runs from the line start after its own cut point to the one after the
            // next piece's.
            const std::size_t from = k == 0 ? 0 : CutPoint(size, k, count);
            const std::size_t to = k + 1 == count ? size : CutPoint(size, k + 1, count);
            buffer.clear();
            Got g = ReadInto(fd, from, std::min(size, to + 2), buffer);
            std::size_t begin = 0, end = size - from;
            if (g == Got::Bytes && k > 0)
                g = LineStartAfter(fd, from, from, size, buffer, begin);
            if (g == Got::Bytes && k + 1 < count)
                g = LineStartAfter(fd, from, to, size, buffer, end);
            if (g != Got::Bytes) {
                (g == Got::Short ? changed : failed) = true;
                return;
            }
            ReadPiece(std::string_view(buffer).substr(begin, end - begin), k == 0, read[k]);
        }
    });
    // Bytes past the size taken at the start: the file grew while it was read.
    char probe = 0;
    const bool grew = !failed && !changed && ::pread(fd, &probe, 1, static_cast<off_t>(size)) > 0;
    if (failed)
        return false;
    if (changed || grew)
        return plainly();
    out = JoinPieces(read);
    return true;
}
