#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Eight bytes as a little-endian word: byte 0 of the text lowest, whatever the processor.
inline std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}
