#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sample/minime.h"

namespace merging {

// Delta-log lines, each put together whole and appended at once. Neighbouring samples mostly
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

}  // namespace merging
