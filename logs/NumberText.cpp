#include "logs/NumberText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/TextTrim.h"

void AppendFixed(std::string& out, double value, char decimalSeparator, int decimals) {
    if (decimals < 0)
        decimals = 0;
    if (decimals > 9)
        decimals = 9;
    if (!std::isfinite(value)) {
        char buf[32];
        int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        out.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
        return;
    }
    if (value < 0)
        out.push_back('-');  // -0.0 is not negative and gets no sign

    // 15 significant digits as d.dddddddddddddde+XX
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.14e", std::fabs(value));
    char digits[15];
    int nd = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && nd < 15)
            digits[nd++] = *p;
    }
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;

    // Keep the digits down to the last decimal; the next digit decides the rounding.
    const int keep = exponent + 1 + decimals;
    std::string units;  // the value in units of the last decimal, as decimal digits
    if (keep >= nd) {
        units.assign(digits, nd);
        units.append(static_cast<size_t>(keep - nd), '0');
    } else if (keep >= 0) {
        units.assign(digits, static_cast<size_t>(keep));
        if (digits[keep] >= '5') {
            int i = static_cast<int>(units.size()) - 1;
            for (; i >= 0 && units[i] == '9'; --i)
                units[i] = '0';
            if (i >= 0)
                ++units[i];
            else
                units.insert(units.begin(), '1');
        }
    }
    size_t first = units.find_first_not_of('0');
    units = first == std::string::npos ? std::string() : units.substr(first);
    const std::size_t d = static_cast<std::size_t>(decimals);
    if (units.size() < d + 1)
        units.insert(0, d + 1 - units.size(), '0');

    out.append(units, 0, units.size() - d);
    if (d > 0) {
        out.push_back(decimalSeparator);
        out.append(units, units.size() - d, d);
    }
}

std::string FormatFixed(double value, char decimalSeparator, int decimals) {
    std::string s;
    AppendFixed(s, value, decimalSeparator, decimals);
    return s;
}

namespace {

constexpr double kPow10[] = {1, 10, 100, 1000, 10000};

// A value that is exactly the nearest double to a decimal of at most four decimals and
// fifteen digits is written from that decimal: the same text as rounding to 15 significant
// digits gives, without going through printf.
bool AppendShortDecimal(std::string& out, double value, char decimalSeparator) {
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000};
    const double a = std::fabs(value);
    if (!(a < 1e14))
        return false;
    for (int d = 0; d <= 4; ++d) {
        // Below 1e18, so the conversion to a whole number is exact when m is one.
        const double m = a * kPow10[d];
        const auto r = static_cast<std::int64_t>(m);
        if (static_cast<double>(r) != m || static_cast<double>(r) / kPow10[d] != a)
            continue;
        if (r >= 1000000000000000)
            return false;  // a sixteenth digit: printf rounds it away
        char buf[32];
        char* const end = buf + sizeof buf;
        char* p = end;
        // Division by a constant is a multiplication; by a variable it is slow.
        const auto digits = static_cast<std::uint64_t>(r);
        std::uint64_t whole = digits, frac = 0;
        switch (d) {
            case 1:
                whole = digits / 10;
                break;
            case 2:
                whole = digits / 100;
                break;
            case 3:
                whole = digits / 1000;
                break;
            case 4:
                whole = digits / 10000;
                break;
            default:
                break;
        }
        frac = digits - whole * kScale[d];
        if (frac != 0) {
            int places = d;
            while (frac % 10 == 0) {
                frac /= 10;
                --places;
            }
            for (int i = 0; i < places; ++i) {
                *--p = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            *--p = decimalSeparator;
        }
        do {
            *--p = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        if (value < 0)
            *--p = '-';
        out.append(p, static_cast<std::size_t>(end - p));
        return true;
    }
    return false;
}

}  // namespace

void AppendGeneral(std::string& out, double value, char decimalSeparator) {
    if (value == 0)
        value = 0;  // no "-0"
    if (AppendShortDecimal(out, value, decimalSeparator))
        return;
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%.15G", value);
    // The largest doubles round up past the largest double at 15 digits, and such a text
    // would not read back: those few take the digits that do.
    if (std::strstr(buf, "1.79769313486232E+308"))
        n = std::snprintf(buf, sizeof buf, "%.17G", value);
    for (int i = 0; i < n; ++i)
        out.push_back(buf[i] == '.' ? decimalSeparator : buf[i]);
}

std::string FormatGeneral(double value, char decimalSeparator) {
    std::string s;
    AppendGeneral(s, value, decimalSeparator);
    return s;
}

std::optional<double> ParseLogNumber(std::string_view field) {
    field = Trim(field, " ");
    if (field.empty())
        return std::nullopt;

    bool negative = false;
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        field.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and hex digits after "0x"; a log never holds them.
    if (field.empty() ||
        !(std::isdigit(static_cast<unsigned char>(field[0])) || field[0] == '.' || field[0] == ','))
        return std::nullopt;

    // Most fields are a few digits with a separator.
    if (const ShortDecimal d = ScanShortDecimal(field.data(), field.data() + field.size());
        d.ok && d.stop == field.data() + field.size())
        return negative ? -d.value : d.value;

    char local[64];
    std::string heap;
    char* buf = local;
    if (field.size() > sizeof local) {
        heap.resize(field.size());
        buf = heap.data();
    }
    for (size_t i = 0; i < field.size(); ++i)
        buf[i] = field[i] == ',' ? '.' : field[i];

    double v = 0;
    auto [ptr, ec] = std::from_chars(buf, buf + field.size(), v, std::chars_format::general);
    if (ec != std::errc() || ptr != buf + field.size())
        return std::nullopt;
    return negative ? -v : v;
}

double RoundHalfEven(double value) {
    double r = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        r = 2.0 * std::round(value / 2.0);
    return r;
}

std::int32_t RoundToInt32(double value) {
    double r = RoundHalfEven(value);
    if (!(r >= std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}
