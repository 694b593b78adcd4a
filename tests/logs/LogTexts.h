#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "sample/minime.h"

// Logs and their samples for the tests of the readers.

inline std::vector<minime> Read(const std::string& text, LogReadResult* result = nullptr) {
    std::vector<minime> out;
    const LogReadResult r = ReadLogLines(text, 0, [&out](const minime& s) { out.push_back(s); });
    if (result)
        *result = r;
    return out;
}

inline const std::string kHeader(HeaderLine());

// Lines of every kind a reader meets: good ones in several forms, ones passed over, and,
// when asked, unreadable ones; CR and LF alone where they may stand.
inline std::string RandomLog(std::mt19937& rng, std::size_t lines, int badPerMille) {
    static const char* const kGood[] = {
        "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1",
        "27.09.2007\t22:30:01\t35,50\t20,00\t0,50\t12,25\t31,75",
        "28.09.2007\t00:00:00\t35.5\t20\t0.5\t12.25\t31.75",
        "1.9.2007\t1:02\t1\t2\t3\t4\t5",
        " 01.09.2007 \t 01:02:03 \t -1,5 \t2\t3\t4\t1234567890123456",
        "31.12.2007\t23:59:59\t0,12345\t1e2\t3\t4\t5",
        "29.02.2008\t12:00:00\t100\t0\t0\t0\t0",
    };
    static const char* const kSkipped[] = {
        "",
        "junk",
        "27.09.2007\t22:30:00\t1\t2\t3\t4",
        "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\t",
        "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\n27.09.2007\t22:30:00\t1\t2\t3\t4\t5",
        "\t\t\t\t\t\t\t\t",
    };
    static const char* const kBad[] = {
        "31.02.2007\t22:30:00\t1\t2\t3\t4\t5",  "27.09.2007\t24:00:00\t1\t2\t3\t4\t5",
        "27.09.2007\t22:30:00\t1\t2\tx\t4\t5",  "27.09.2007\t22:30:00\t1\t2\t3\t4\t5\r",
        "27.09.2007\t22:30:00\t\r\t2\t3\t4\t5",
    };
    std::uniform_int_distribution<int> kind(0, 999), good(0, 6), skipped(0, 5), bad(0, 4);
    std::string text = kind(rng) < 900 ? std::string(HeaderLine()) : std::string();
    for (std::size_t i = 0; i < lines; ++i) {
        const int k = kind(rng);
        if (k >= 995)  // longer than a piece: a piece may start and end inside one line
            text += k % 2 ? std::string(3000, 'x')
                          : "27.09.2007\t22:30:00\t1\t2\t3\t4\t" + std::string(3000, ' ') + "5";
        else
            text += k < badPerMille ? kBad[bad(rng)]
                    : k < 850       ? kGood[good(rng)]
                                    : kSkipped[skipped(rng)];
        text += "\r\n";
    }
    if (kind(rng) < 300 && text.size() >= 2)
        text.resize(text.size() - 2);  // no CR LF after the last line
    return text;
}

inline bool SameSamples(const std::vector<minime>& a, const std::vector<minime>& b) {
    if (a.size() != b.size())
        return false;
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(minime)) == 0;
}

inline std::vector<minime> Flatten(const LogBlocks& blocks) {
    std::vector<minime> out;
    for (const auto& block : blocks.blocks)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}
