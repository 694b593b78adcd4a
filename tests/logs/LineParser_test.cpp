// The written-line fast path of the line parser against the field parsers one field at a time,
// and the two ways of finding the fields' marks against each other and a plain loop.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "logs/DateText.h"
#include "logs/FieldMarks.h"
#include "logs/FieldMarks_swar.h"
#include "logs/LogLineParser.h"
#include "logs/NumberText.h"

namespace {

// What a line gives, worked out field by field with the general parsers.
struct Expected {
    // The values mean something only when the verdict is Sample. After another verdict they may be
    // partly filled, and Check does not compare them.
    LineVerdict verdict;
    double values[7];
};

// The slow reference for the parser. Splitting at each tab keeps empty fields, so n tabs give n +
// 1 fields and a full line has exactly six tabs. A wrong count is Skipped before any field is
// looked at.
Expected ByFields(const std::string& line) {
    std::vector<std::string> fields{""};
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    Expected e{LineVerdict::Skipped, {}};
    if (fields.size() != 7)
        return e;
    // From here the count is right, so a field that fails to parse makes the line Unreadable, not
    // Skipped.
    e.verdict = LineVerdict::Unreadable;
    const auto date = ParseDateText(fields[0]);
    const auto time = ParseTimeText(fields[1]);
    if (!date || !time)
        return e;
    e.values[0] = *date;
    e.values[1] = *time;
    for (int i = 0; i < 5; ++i) {
        const auto v = ParseLogNumber(fields[2 + i]);
        if (!v)
            return e;
        e.values[2 + i] = *v;
    }
    e.verdict = LineVerdict::Sample;
    return e;
}

void Check(const std::string& line) {
    // The line in a buffer of its own, so that a read outside it is caught by the sanitizers.
    const std::unique_ptr<char[]> own(new char[line.size()]);
    std::memcpy(own.get(), line.data(), line.size());
    LogLineParser parser;
    minime s;
    const LineVerdict v = parser.Parse(std::string_view(own.get(), line.size()), s);
    const Expected e = ByFields(line);
    // A failed ASSERT returns from Check only, so the calling loops go on to their next line.
    ASSERT_EQ(v, e.verdict) << line;
    if (v != LineVerdict::Sample)
        return;
    // The order matches Expected: date, time, then the five numbers. Comparing the bytes of the
    // doubles allows no rounding difference and also tells 0.0 from -0.0.
    const double got[7] = {s.XDATE, s.XTIME, s.P1, s.P2, s.P3, s.P4, s.P5};
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(std::memcmp(&got[i], &e.values[i], sizeof(double)), 0) << line << " field " << i;
}

// Every mantissa of up to four digits at every scale, both separators.
std::vector<std::string> ShortNumbers() {
    std::vector<std::string> out;
    for (int m = 0; m < 10000; ++m) {
        for (int decimals = 0; decimals <= 4; ++decimals) {
            std::string text = std::to_string(m);
            // Zeros go in front until one digit is left before the mark: 7 with three decimals
            // becomes 0007 and then 0,007, while 12 with one decimal needs none and gives 1.2. Odd
            // mantissas take the comma, even ones the point.
            if (decimals > 0) {
                if (text.size() <= static_cast<std::size_t>(decimals))
                    text.insert(0, static_cast<std::size_t>(decimals) + 1 - text.size(), '0');
                text.insert(text.size() - static_cast<std::size_t>(decimals), 1, m % 2 ? ',' : '.');
            }
            out.push_back(text);
        }
    }
    return out;
}

}  // namespace

TEST(LineParser, EveryShortNumberInEveryFieldAsTheFieldParsersGiveIt) {
    const std::vector<std::string> numbers = ShortNumbers();
    const std::string stamp = "27.09.2007\t22:30:00";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string& n = numbers[i];
        // 7919 shares no factor with the 50000 numbers, so this index also visits each of them
        // once, in another order. The other four fields thus vary in length and move the tested
        // field about within the line.
        const std::string& o = numbers[(i * 7919) % numbers.size()];
        for (int field = 0; field < 5; ++field) {
            std::string line = stamp;
            for (int k = 0; k < 5; ++k)
                line += "\t" + (k == field ? n : o);
            Check(line);
        }
    }
}

TEST(LineParser, NearMissesAndRandomLinesAsTheFieldParsersGiveThem) {
    // No verdicts are listed, because Check takes them from the field parsers. A trailing tab
    // makes eight fields and a dropped last field leaves six, both Skipped. An empty field keeps
    // the count at seven, so its outcome rests with the number parser.
    const char* const cases[] = {
        "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t",
        "27.09.2007\t22:30:00\t4,0,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t,\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t-1\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t1e3\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t 1\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t12345678\t1234567,8\t123456789\t1,23456\t2,1",
        "27.09.2007\t22:30:00\t123456789012345\t0,0001\t99999,9999\t19,8\t2,1",
        "27.09.2007\t22:30:00\t1234567890123456\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t24:30:00\t40,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:60:00\t40,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:0x\t40,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22-30:00\t40,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\t",
        "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8",
        "27.09.2007\t22:30:00\t40,7\r\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t0\t0\t0\t0\t0",
        "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1/",
        "27.09.2007\t22:30:00\t40:7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:00\t100000000000000,00000000\t27,8\t9,6\t19,8\t2,1",
    };
    for (const char* c : cases)
        Check(c);
    // Written lines with one byte changed, and fields of random digits and marks.
    std::mt19937 rng(99);
    // The seed is fixed, so a failure comes back on the next run with the same standard library.
    const std::string alphabet = "0123456789,.\t -+e:/\r";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1),
        length(0, 10), digit(0, 9), coin(0, 3);
    for (int round = 0; round < 300000; ++round) {
        std::string line = "27.09.2007\t22:30:00";
        for (int k = 0; k < 5; ++k) {
            line += '\t';
            // One character in four is drawn from the alphabet, half of which is digits, so about
            // one in eight is something else. That keeps a mix of valid and broken numbers. A tab
            // drawn here adds a field, and a length of 0 leaves the field empty.
            for (int n = length(rng); n > 0; --n)
                line += coin(rng) == 0 ? alphabet[static_cast<std::size_t>(pick(rng))]
                                       : static_cast<char>('0' + digit(rng));
        }
        Check(line);
    }
}

TEST(LineParser, FieldMarksOfBothKindsAsAPlainLoopFindsThem) {
    std::mt19937 rng(5);
    // Slash and colon are the neighbours of 0 and 9 in ASCII, and B0 and B9 are those digits with
    // the high bit set. A finder with a range off by one, or one that ignores the high bit, would
    // mark them.
    const std::string alphabet = "0123456789,.\t\r\n\x80\xff/:\xb0\xb9\x39\x3a\x2f";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    for (int round = 0; round < 20000; ++round) {
        char bytes[48];
        for (char& b : bytes)
            b = alphabet[static_cast<std::size_t>(pick(rng))];
        // For n = 9, a 16-byte read ending at p + n starts 7 bytes before p, and for n = 32 the
        // line ends exactly with the array. The bytes around the line are random too, so marks
        // leaking in from outside it would show.
        for (std::size_t n = 9; n <= 32; ++n) {
            const char* p = bytes + 16;  // 16 readable bytes before p + n
            std::uint32_t tabs = 0, separators = 0, digits = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // Bit i stands for byte i: a line starting 12,5 and a tab has digits at bits 0, 1
                // and 3, the separator at bit 2 and the tab at bit 4. The cast comes before the
                // shift so that bit 31 fits.
                tabs |= static_cast<std::uint32_t>(p[i] == '\t') << i;
                separators |= static_cast<std::uint32_t>(p[i] == ',' || p[i] == '.') << i;
                digits |= static_cast<std::uint32_t>(p[i] >= '0' && p[i] <= '9') << i;
            }
            const FieldMarks fast = FindFieldMarks(p, n);
            ASSERT_EQ(fast.tabs, tabs) << n;
            ASSERT_EQ(fast.separators, separators) << n;
            ASSERT_EQ(fast.digits, digits) << n;
            // Called by name as well, so this version is checked whichever way FindFieldMarks
            // works on the machine.
            const FieldMarks word = field_marks_swar::Find(p, n);
            ASSERT_EQ(word.tabs, tabs) << n;
            ASSERT_EQ(word.separators, separators) << n;
            ASSERT_EQ(word.digits, digits) << n;
        }
    }
}
