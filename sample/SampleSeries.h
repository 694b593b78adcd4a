#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

#include "sample/minime.h"

// Samples in order, held by value in chunks of kChunkSamples each, so a sample costs its own
// size and nothing per sample beside it. Chunks are never moved or grown once allocated, so a
// reference to a sample stays valid until the series is cleared or destroyed.
//
// Chunks need not be full nor of one size: a series joined from pieces (Append) has one that
// is not full at the end of each piece, and Reserve makes one as large as asked. An index is
// found in constant time through a table of the chunk that holds each multiple of
// kChunkSamples.
class SampleSeries {
  public:
    static constexpr std::size_t kChunkShift = 12;
    static constexpr std::size_t kChunkSamples = std::size_t{1} << kChunkShift;

    class const_iterator;

    SampleSeries() = default;
    SampleSeries(std::initializer_list<minime> samples);
    template <class It>
    SampleSeries(It first, It last) {
        for (; first != last; ++first)
            push_back(*first);
    }
    SampleSeries(const SampleSeries& other);
    SampleSeries& operator=(const SampleSeries& other);
    SampleSeries(SampleSeries&& other) noexcept;
    SampleSeries& operator=(SampleSeries&& other) noexcept;
    ~SampleSeries();

    // Whether the samples stand in time order on a grid the chart's time axis cannot break:
    // each date a whole day within ±2^30, each time of day in [0, 1), no sample earlier than
    // the one before. Along such a series SampleX never falls back, at any hour width, so what
    // is in view is found by halving. Kept up as samples arrive; a series is in time order
    // until one sample breaks it.
    bool InTimeOrder() const { return inTimeOrder_; }
    // Whether a sample may stand in a series in time order, and whether b may follow a there.
    static bool OnTimeGrid(const minime& s) {
        constexpr double kDays = double(std::int64_t{1} << 30);
        return s.XDATE >= -kDays && s.XDATE <= kDays &&
               static_cast<double>(static_cast<std::int64_t>(s.XDATE)) == s.XDATE && s.XTIME >= 0 &&
               s.XTIME < 1;
    }
    static bool Follows(const minime& a, const minime& b) {
        return OnTimeGrid(b) && (a.XDATE < b.XDATE || (a.XDATE == b.XDATE && a.XTIME <= b.XTIME));
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const minime& operator[](std::size_t i) const {
        std::size_t c = lookup_[i >> kChunkShift];
        while (c + 1 < chunks_.size() && chunks_[c + 1].start <= i)
            ++c;
        return chunks_[c].data[i - chunks_[c].start];
    }
    const minime& front() const { return chunks_.front().data[0]; }
    const minime& back() const { return last_[-1]; }
    const_iterator begin() const;
    const_iterator end() const;

    void push_back(const minime& sample) {
        if (inTimeOrder_ && !(size_ ? Follows(back(), sample) : OnTimeGrid(sample)))
            inTimeOrder_ = false;
        if (last_ == limit_)
            OpenChunk();
        *last_++ = sample;
        if ((size_ & (kChunkSamples - 1)) == 0)
            lookup_.push_back(chunks_.size() - 1);
        ++size_;
    }
    // Room for this many samples more in one chunk of their own, allocated at once: a reader
    // that knows how many samples it can at most give asks the heap once, not once a chunk.
    // Pages of the room that are never written are never touched; ShrinkToFit gives the
    // room back.
    void Reserve(std::size_t samples);
    // Takes other's chunks over, after this series' samples; other is left empty.
    void Append(SampleSeries&& other);
    // Gives back the room the last chunk has left; the next push_back opens a new chunk.
    void ShrinkToFit();
    void clear();

    // The bytes the series holds on the heap: its chunks and its tables.
    std::size_t HeapBytes() const;

  private:
    struct ChunkRecord {
        minime* data;
        std::size_t start;     // index of its first sample
        std::size_t capacity;  // samples it has room for
    };
    std::size_t ChunkEnd(std::size_t c) const {
        return c + 1 < chunks_.size() ? chunks_[c + 1].start : size_;
    }
    // The samples of chunk c, for the iterator's walk.
    std::span<const minime> Chunk(std::size_t c) const {
        return {chunks_[c].data, ChunkEnd(c) - chunks_[c].start};
    }
    void OpenChunk();
    void Release() noexcept;
    void ExtendLookup();

    std::vector<ChunkRecord> chunks_;
    std::vector<std::size_t> lookup_;  // chunk of index b << kChunkShift, for each b
    std::size_t size_ = 0;
    minime* last_ = nullptr;   // after the last sample, in the last chunk
    minime* limit_ = nullptr;  // the last chunk's end
    minime* spare_ = nullptr;  // a Reserve's chunk, until its first sample
    std::size_t spareCapacity_ = 0;
    bool inTimeOrder_ = true;
};

class SampleSeries::const_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = minime;
    using difference_type = std::ptrdiff_t;
    using pointer = const minime*;
    using reference = const minime&;

    const_iterator() = default;
    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    const_iterator& operator++() {
        if (++at_ == end_)
            Enter(chunk_ + 1);
        return *this;
    }
    const_iterator operator++(int) {
        const_iterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

  private:
    friend class SampleSeries;
    const_iterator(const SampleSeries* series, std::size_t chunk) : series_(series) {
        Enter(chunk);
    }
    void Enter(std::size_t chunk) {
        // Chunks are never empty, so the first one entered has a sample or is the end.
        chunk_ = chunk;
        if (chunk < series_->chunks_.size()) {
            const std::span<const minime> c = series_->Chunk(chunk);
            at_ = c.data();
            end_ = c.data() + c.size();
        } else {
            at_ = end_ = nullptr;
        }
    }
    const SampleSeries* series_ = nullptr;
    std::size_t chunk_ = 0;
    const minime* at_ = nullptr;
    const minime* end_ = nullptr;
};

inline SampleSeries::const_iterator SampleSeries::begin() const {
    return const_iterator(this, 0);
}
inline SampleSeries::const_iterator SampleSeries::end() const {
    return const_iterator(this, chunks_.size());
}
