#include "support/LeadingNumber.h"

#include <charconv>
#include <cstddef>

LeadingNumber ParseLeadingNumber(std::string_view text) {
    // Gather the characters of the number without the blanks, then convert them exactly.
    char buf[64];
    std::size_t len = 0;
    bool digit = false, point = false, sign = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        if ((c == '-' || c == '+') && !sign && !digit && !point) {
            sign = true;
            if (c == '-')
                buf[len++] = '-';
            continue;
        }
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        if (len == sizeof buf)
            break;
        buf[len++] = c;
        sign = true;  // a sign after the number has begun ends it
    }
    LeadingNumber result;
    if (!digit)
        return result;
    double v = 0;
    std::from_chars(buf, buf + len, v, std::chars_format::fixed);
    result.value = v;
    result.hasDigit = true;
    return result;
}
