/*
 * Shifts the date and time at the head of a log's lines from local time to GMT. ConvertLogToGMT
 * takes the lock before it reads the file and holds it until it returns. It passes the text
 * through ConvertLogTextToGMT and replaces the file only when the whole text came through. The
 * text pass copies the first line and nearly empty ones as they are, gives the others to
 * ConvertLine and stops at the first one refused.
 */
#include "logs/ConvertLogToGMT.h"

#include <cstring>
#include <string_view>

#include "logs/DateText.h"
#include "logs/FileFunc.h"
#include "logs/LogLock.h"
#include "platform/ZoneOffsetCache.h"

namespace {

// Appends the line with its stamp in GMT; false when it has no date and time that parse.
bool ConvertLine(std::string_view line, const TimeZone& zone, std::string& out) {
    const std::size_t tab1 = line.find('\t');
    if (tab1 == std::string_view::npos)
        return false;
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const std::string_view dateField = line.substr(0, tab1);
    // Without a second tab the time runs to the end of the line.
    const std::string_view timeField = line.substr(
        tab1 + 1, tab2 == std::string_view::npos ? std::string_view::npos : tab2 - tab1 - 1);
    const auto time = ParseTimeText(timeField);
    if (!time)
        return false;
    const auto date = ParseDateText(dateField);
    if (!date)
        return false;
    double d = *date, t = *time;
    cGMT::LocalToGMT(zone, d, t);
    AppendDateText(out, d);
    out += '\t';
    AppendTimeText(out, t);
    // The second tab and what follows it are copied byte for byte.
    if (tab2 != std::string_view::npos)
        out.append(line.substr(tab2));
    return true;
}

}  // namespace

ConvertResult ConvertLogTextToGMT(std::string_view text, const cGMT& gmt, std::string& out) {
    ConvertResult result;
    out.clear();
    if (text.size() < 10)
        return result;

    // Stamps can grow, as 1.2.2020 and 3:04 come out as 01.02.2020 and 03:04:00, so some room is
    // kept beyond the old length.
    out.reserve(text.size() + text.size() / 16);
    // Each line asks the zone for its own moment; neighbouring lines share their hours.
    const ZoneOffsetCache zone(gmt.Zone());
    std::size_t pos = 0, index = 0;
    for (;;) {
        std::size_t crlf = text.find("\r\n", pos);
        const bool last = crlf == std::string_view::npos;
        if (last)
            crlf = text.size();
        const std::string_view line(text.data() + pos, crlf - pos);
        // After a final line break comes one last empty piece; it passes here, so the text ends as
        // it did.
        if (index == 0 || line.size() <= 2) {
            out.append(line);
        } else if (!ConvertLine(line, zone, out)) {
            result.status = ConvertResult::Status::Unreadable;
            result.lineNumber = index + 1;
            return result;
        }
        if (last)
            break;
        out += "\r\n";
        pos = crlf + 2;
        ++index;
    }
    result.status = ConvertResult::Status::Converted;
    return result;
}

ConvertResult ConvertLogToGMT(const std::string& fileName, const cGMT& gmt) {
    LogLock lock(fileName, LogLock::Mode::Exclusive);
    const std::string text = ReadFileText(fileName);
    std::string out;
    ConvertResult result = ConvertLogTextToGMT(text, gmt, out);
    // A missing or unreadable file reads as empty text and leaves here as LeftAlone.
    if (result.status != ConvertResult::Status::Converted)
        return result;

    RemoveStaleTempFiles(fileName);  // of a conversion that was killed; the lock is held
    if (!ReplaceFileContent(fileName, out, &result.error)) {
        result.status = ConvertResult::Status::WriteFailed;
        return result;
    }
    return result;
}
