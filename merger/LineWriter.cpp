/*
 * Turns samples into delta log lines by filling a stack buffer and appending it to the output in
 * one go. Append reuses the last date's text and gets number texts from AppendNumber, which keeps
 * them in a table indexed by a hash of the value's bits.
 */
#include "merger/LineWriter.h"

#include <cstring>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/NumberText.h"
#include "sample/ContestantName.h"

namespace merging {

void LineWriter::Append(std::string& out, const minime& s) {
    if (!haveDate_ || s.XDATE != lastDate_) {
        dateText_.clear();
        AppendDateText(dateText_, s.XDATE);
        lastDate_ = s.XDATE;
        haveDate_ = true;
    }
    if (dateText_.size() > kLongestDate) {
        // Not a date a log holds; the plain way.
        AppendStampedDeltaLine(out, s, separator_);
        return;
    }
    // Longest case: 32 for the date, 9 for tab and time, five times 32 for a tab and a number, 2
    // for the line end, so 203 of 208 bytes.
    char line[kLongestDate + 8 + 5 * (sizeof(Number::text) + 1) + 8];
    char* p = line;
    std::memcpy(p, dateText_.data(), dateText_.size());
    p += dateText_.size();
    *p++ = '\t';
    const std::int32_t t = SecondsOfDay(s.XTIME);
    const int h = t / 3600, m = t / 60 % 60, sec = t % 60;
    *p++ = static_cast<char>('0' + h / 10);
    *p++ = static_cast<char>('0' + h % 10);
    *p++ = ':';
    *p++ = static_cast<char>('0' + m / 10);
    *p++ = static_cast<char>('0' + m % 10);
    *p++ = ':';
    *p++ = static_cast<char>('0' + sec / 10);
    *p++ = static_cast<char>('0' + sec % 10);
    for (int i = 1; i <= kContestantCount; ++i) {
        *p++ = '\t';
        p = AppendNumber(p, s.P(i));
        // Nothing has reached out yet, so the half-built line is simply dropped and written whole
        // the other way.
        if (!p) {
            AppendStampedDeltaLine(out, s, separator_);
            return;
        }
    }
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, static_cast<std::size_t>(p - line));
}

char* LineWriter::AppendNumber(char* p, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // The product's top bits pick the slot: with numbersLog2_ at 10 the shift is 54 and the index
    // 0 to 1023. Values can collide, so the stored bits are compared and a newcomer takes the slot
    // over.
    Number& n = numbers_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - numbersLog2_)];
    if (n.length == 0 || n.bits != bits) {
        scratch_.clear();
        AppendGeneral(scratch_, v, separator_);
        // Leaves before the slot is touched, so its old entry stays valid.
        if (scratch_.size() > sizeof n.text)
            return nullptr;
        n.bits = bits;
        n.length = static_cast<std::uint8_t>(scratch_.size());
        std::memcpy(n.text, scratch_.data(), scratch_.size());
    }
    std::memcpy(p, n.text, n.length);
    return p + n.length;
}

}  // namespace merging
