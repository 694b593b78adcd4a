/*
 * Builds log lines as a stamp, a TAB before each percentage, and a closing CR LF. The file reader
 * ends lines only at CR LF and takes samples from seven TAB-separated fields, so a stamp passed in
 * must already hold the TAB between date and time.
 */
#include "logs/LogLine.h"

#include "logs/DateText.h"
#include "logs/NumberText.h"
#include "sample/ContestantName.h"

std::string_view HeaderLine() {
    // "Дата" and "Время" in Windows-1251.
    static constexpr std::string_view kHeader =
        "\xC4\xE0\xF2\xE0\t\xC2\xF0\xE5\xEC\xFF\t"
        "Kordaxi Volimir\tTarvelko Tolmar\tKelvadov Orsen\tZelvarova Ingrit\tPorvakin Demsar\r\n";
    // The view points at a string literal, so it stays valid for the whole run.
    return kHeader;
}

std::string MainLogLine(std::string_view stamp, std::string_view formattedLine) {
    std::string line;
    // The 3 covers the TAB and the CR LF, so the appends below never reallocate.
    line.reserve(stamp.size() + formattedLine.size() + 3);
    line += stamp;
    line += '\t';
    line += formattedLine;
    line += "\r\n";
    return line;
}

std::string MainLogLine(std::string_view stamp, const minime& sample, char decimalSeparator) {
    std::string line(stamp);
    for (int i = 1; i <= kContestantCount; ++i) {
        line += '\t';
        AppendFixed(line, sample.P(i), decimalSeparator);
    }
    line += "\r\n";
    return line;
}

std::string DeltaLogLine(std::string_view stamp, const minime& sample, char decimalSeparator) {
    std::string line(stamp);
    for (int i = 1; i <= kContestantCount; ++i) {
        line += '\t';
        AppendGeneral(line, sample.P(i), decimalSeparator);
    }
    line += "\r\n";
    return line;
}

// Adds to whatever out already holds, so a caller can gather many lines in one string.
void AppendStampedDeltaLine(std::string& out, const minime& sample, char decimalSeparator) {
    AppendDateText(out, sample.XDATE);
    out += '\t';
    AppendTimeText(out, sample.XTIME);
    for (int i = 1; i <= kContestantCount; ++i) {
        out += '\t';
        AppendGeneral(out, sample.P(i), decimalSeparator);
    }
    out += "\r\n";
}
