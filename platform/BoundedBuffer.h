#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What is kept of a body read from the network: the bytes up to a cap, the rest counted and let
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
    std::size_t Cap() const { return cap_; }
    bool Full() const { return kept_.size() >= cap_; }
    // Every byte offered since the last Clear, kept or not.
    std::uint64_t Offered() const { return offered_; }

  private:
    std::size_t cap_;
    std::string kept_;
    std::uint64_t offered_ = 0;
};
