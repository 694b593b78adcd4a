#include "platform/TextSearch.h"

#include <array>
#include <cstring>

namespace {

// Upper-case letters outside the two contiguous blocks, paired with their lower case.
constexpr unsigned char kPairs[][2] = {
    {0x80, 0x90},  // Ђ ђ
    {0x81, 0x83},  // Ѓ ѓ
    {0x8A, 0x9A},  // Љ љ
    {0x8C, 0x9C},  // Њ њ
    {0x8D, 0x9D},  // Ќ ќ
    {0x8E, 0x9E},  // Ћ ћ
    {0x8F, 0x9F},  // Џ џ
    {0xA1, 0xA2},  // Ў ў
    {0xA3, 0xBC},  // Ј ј
    {0xA5, 0xB4},  // Ґ ґ
    {0xA8, 0xB8},  // Ё ё
    {0xAA, 0xBA},  // Є є
    {0xAF, 0xBF},  // Ї ї
    {0xB2, 0xB3},  // І і
    {0xBD, 0xBE},  // Ѕ ѕ
};

constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<unsigned char>(c + 32);
    for (int c = 0xC0; c <= 0xDF; ++c)
        t[c] = static_cast<unsigned char>(c + 32);  // А..Я
    for (const auto& p : kPairs)
        t[p[0]] = p[1];
    return t;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

}  // namespace

unsigned char FoldCase1251(unsigned char c) {
    return kFold[c];
}

namespace {

// The other letter of the same case pair, or the byte itself when it has no other case.
constexpr std::array<unsigned char, 256> MakeOtherCaseTable() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 256; ++i) {
        const unsigned char lower = kFold[i];
        if (lower != i) {
            t[i] = lower;
            t[lower] = static_cast<unsigned char>(i);
        }
    }
    return t;
}

constexpr std::array<unsigned char, 256> kOtherCase = MakeOtherCaseTable();

const unsigned char* Next(const unsigned char* from, const unsigned char* end, unsigned char c) {
    if (from >= end)
        return end;
    const void* p = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return p ? static_cast<const unsigned char*>(p) : end;
}

}  // namespace

std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t n = text.size(), m = needle.size();
    if (from > n || m > n - from)
        return std::string_view::npos;
    if (m == 0)
        return from;

    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* k = reinterpret_cast<const unsigned char*>(needle.data());
    // The first character is looked for with memchr, in each of its cases; only where one of
    // them stands is the rest compared.
    const unsigned char first = k[0], other = kOtherCase[k[0]];
    const unsigned char* const last = t + (n - m) + 1;  // one past the last possible start
    const unsigned char* a = Next(t + from, last, first);
    const unsigned char* b = other == first ? last : Next(t + from, last, other);
    while (a < last || b < last) {
        const unsigned char* at = a < b ? a : b;
        std::size_t j = 1;
        while (j < m && kFold[at[j]] == kFold[k[j]])
            ++j;
        if (j == m)
            return static_cast<std::size_t>(at - t);
        if (at == a)
            a = Next(a + 1, last, first);
        else
            b = Next(b + 1, last, other);
    }
    return std::string_view::npos;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (FoldCase1251(static_cast<unsigned char>(text[i])) !=
            FoldCase1251(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
