#include "logs/TornTail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/LogLineParser.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// No line this system writes is near this long; a longer last line is judged only by its bytes.
constexpr std::size_t kLongestJudged = 64 * 1024;
constexpr std::size_t kKeptForTelling = 256;

bool ReadAt(int fd, char* to, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, to, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The conversion to GMT reads a line of more than two bytes by its date and time.
bool ConversionTakes(std::string_view line) {
    if (line.size() <= 2)
        return true;
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos)
        return false;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const std::string_view time = line.substr(
        tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab1 - 1);
    return ParseTimeText(time) && ParseDateText(line.substr(0, tab1));
}

bool EveryReaderTakes(std::string_view line) {
    LogLineParser parser;
    minime sample;
    return parser.Parse(line, sample) != LineVerdict::Unreadable && ConversionTakes(line);
}

}  // namespace

TailRepair LookAtTail(int fd, off_t size) {
    TailRepair repair;
    if (size <= 0)
        return repair;
    char last2[2] = {'\n', '\n'};
    const off_t from = size >= 2 ? size - 2 : 0;
    if (!ReadAt(fd, last2 + (size >= 2 ? 0 : 1), static_cast<std::size_t>(size - from), from))
        return repair;  // cannot look: the lines go in as they are
    if (last2[0] == '\r' && last2[1] == '\n')
        return repair;

    // Back to the last CR LF, a chunk at a time; the last line's bytes are kept while they fit.
    std::string line;  // the last line, while it is no longer than kLongestJudged
    bool longLine = false, zeroBytes = false;
    off_t lineStart = 0;
    std::string chunk;
    char after = 0;  // the byte after the chunk being looked at, 0 at the file's end
    for (off_t end = size; end > 0;) {
        const off_t begin = end > static_cast<off_t>(kChunk) ? end - static_cast<off_t>(kChunk) : 0;
        chunk.resize(static_cast<std::size_t>(end - begin));
        if (!ReadAt(fd, chunk.data(), chunk.size(), begin))
            return repair;
        std::size_t found = std::string::npos;
        for (std::size_t i = chunk.size(); i-- > 0;) {
            const char next = i + 1 < chunk.size() ? chunk[i + 1] : after;
            if (chunk[i] == '\r' && next == '\n' && begin + static_cast<off_t>(i) + 1 < size) {
                found = i;
                break;
            }
        }
        const std::size_t keepFrom = found == std::string::npos ? 0 : found + 2;
        const std::string_view part(chunk.data() + keepFrom, chunk.size() - keepFrom);
        zeroBytes = zeroBytes || part.find('\0') != std::string_view::npos;
        if (!longLine && line.size() + part.size() <= kLongestJudged)
            line.insert(0, part);
        else
            longLine = true;
        if (found != std::string::npos) {
            lineStart = begin + static_cast<off_t>(keepFrom);
            break;
        }
        after = chunk.front();
        end = begin;
    }

    std::string_view text = line;
    const bool endsInCr = !text.empty() && text.back() == '\r';
    if (endsInCr)
        text.remove_suffix(1);
    // Line 0 is passed over by every reader whatever it holds, unless it is zero bytes or a part
    // of the header: then the log starts again with its header.
    const std::string_view header = HeaderLine();
    bool keep = false;
    if (zeroBytes || (lineStart == 0 && line.size() < header.size() && header.starts_with(line)))
        keep = false;
    else if (lineStart == 0 || longLine)
        keep = true;
    else
        keep = EveryReaderTakes(text);
    if (keep) {
        repair.ending = endsInCr ? "\n" : "\r\n";
        return repair;
    }
    repair.cut = true;
    repair.cutTo = lineStart;
    repair.cutSize = static_cast<std::size_t>(size - lineStart);
    repair.cutBytes = line.substr(0, kKeptForTelling);
    return repair;
}

std::string EscapedBytes(std::string_view bytes, std::size_t total, std::size_t limit) {
    std::string out;
    const std::size_t shown = std::min(bytes.size(), limit);
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
        }
    }
    if (total > shown)
        out += "... (" + std::to_string(total) + " bytes)";
    return out;
}
