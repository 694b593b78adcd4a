#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What every fuzz target shares: the input as text, a folder of its own for files, and a check
// that stops the run with the input saved when an invariant does not hold.

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A fresh temporary folder for this process, removed when it ends.
const std::string& FuzzDir();

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytesOrEmpty(const std::string& path);

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
