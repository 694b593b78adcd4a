#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What is kept of a body read from the network: the bytes up to a cap, the rest let
// go, so an endless or huge answer costs no more memory than the cap. Standard C++, so the
// handling of answers can be fuzzed with the core.
class BoundedBuffer {
  public:
    explicit BoundedBuffer(std::size_t cap) : cap_(cap) {}

    // Keeps what still fits of bytes; returns how many of them were kept.
    std::size_t Append(std::string_view bytes);
    void Clear();

    const std::string& Text() const { return kept_; }
    std::size_t Size() const { return kept_.size(); }
    bool Full() const { return kept_.size() >= cap_; }

  private:
    std::size_t cap_;
    std::string kept_;
};
