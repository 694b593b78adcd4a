#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/NumberText.h"
#include "sample/minime.h"

namespace merging {

// Delta-log lines, each put together whole and appended at once (defined here, so that the
// merge of a segment, which writes every line, has them inline). Neighbouring samples mostly
// share their date, whose text is kept, and a log's percentages take few values, whose texts
// are kept by their bits.
class LineWriter {
  public:
    // lines: about how many will be written, for the size of the kept number texts.
    LineWriter(char decimalSeparator, std::size_t lines)
        : separator_(decimalSeparator),
          numbersLog2_(std::clamp(static_cast<int>(std::bit_width(lines)), 4, 12)),
          numbers_(new Number[std::size_t{1} << numbersLog2_]()) {}

    void Append(std::string& out, const minime& s);

  private:
    static constexpr std::size_t kLongestDate = 32;
    struct Number {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  // 0: empty
        char text[31];
    };

    char* AppendNumber(char* p, double v);

    const char separator_;
    std::string dateText_;
    double lastDate_ = 0;
    bool haveDate_ = false;
    const int numbersLog2_;
    std::unique_ptr<Number[]> numbers_;
    std::string scratch_;
};

inline void LineWriter::Append(std::string& out, const minime& s) {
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
    for (const double v : {s.P1, s.P2, s.P3, s.P4, s.P5}) {
        *p++ = '\t';
        p = AppendNumber(p, v);
        if (!p) {
            AppendStampedDeltaLine(out, s, separator_);
            return;
        }
    }
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, static_cast<std::size_t>(p - line));
}

inline char* LineWriter::AppendNumber(char* p, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Number& n = numbers_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - numbersLog2_)];
    if (n.length == 0 || n.bits != bits) {
        scratch_.clear();
        AppendGeneral(scratch_, v, separator_);
        if (scratch_.size() > sizeof n.text)
            return nullptr;
        n.bits = bits;
        n.length = static_cast<std::uint8_t>(scratch_.size());
        std::memcpy(n.text, scratch_.data(), scratch_.size());
    }
    // A whole block whatever the length (the line has room for it): a copy of a fixed size
    // takes a few instructions, one of any size a call.
    if (n.length <= 16)
        std::memcpy(p, n.text, 16);
    else
        std::memcpy(p, n.text, n.length);
    return p + n.length;
}

}  // namespace merging
