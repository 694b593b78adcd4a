#include "sample/SampleSeries.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

// Room for a load's samples. A fresh page costs a fault, and a load of 10^6 samples meets
// some 14000 of them, a third of its time; on 2 MiB pages (where the system gives them on
// request) a few dozen. Only the pages written are taken, of either size, and giving the
// rest back works as for any block of the heap.
void* AllocateRoom(std::size_t bytes) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (bytes < 2 * kHuge)
        return std::malloc(bytes);
    const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = std::aligned_alloc(kHuge, rounded);
    if (p)
        ::madvise(p, rounded, MADV_HUGEPAGE);  // a refusal leaves small pages: no failure
    return p;
}

}  // namespace

SampleSeries::SampleSeries(std::initializer_list<minime> samples) {
    for (const minime& s : samples)
        push_back(s);
}

SampleSeries::SampleSeries(const SampleSeries& other) {
    for (const minime& s : other)
        push_back(s);
}

SampleSeries& SampleSeries::operator=(const SampleSeries& other) {
    if (this != &other) {
        SampleSeries copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SampleSeries::SampleSeries(SampleSeries&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      lookup_(std::move(other.lookup_)),
      size_(std::exchange(other.size_, 0)),
      last_(std::exchange(other.last_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)),
      spare_(std::exchange(other.spare_, nullptr)),
      spareCapacity_(other.spareCapacity_) {
    other.chunks_.clear();
    other.lookup_.clear();
}

SampleSeries& SampleSeries::operator=(SampleSeries&& other) noexcept {
    if (this != &other) {
        Release();
        chunks_ = std::move(other.chunks_);
        lookup_ = std::move(other.lookup_);
        size_ = std::exchange(other.size_, 0);
        last_ = std::exchange(other.last_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
        spare_ = std::exchange(other.spare_, nullptr);
        spareCapacity_ = other.spareCapacity_;
        other.chunks_.clear();
        other.lookup_.clear();
    }
    return *this;
}

SampleSeries::~SampleSeries() {
    Release();
}

void SampleSeries::Release() noexcept {
    for (const ChunkRecord& c : chunks_)
        std::free(c.data);
    std::free(std::exchange(spare_, nullptr));
    chunks_.clear();
    lookup_.clear();
    size_ = 0;
    last_ = limit_ = nullptr;
}

void SampleSeries::clear() {
    Release();
    chunks_.shrink_to_fit();
    lookup_.shrink_to_fit();
}

void SampleSeries::OpenChunk() {
    chunks_.reserve(chunks_.size() + 1);
    std::size_t capacity = kChunkSamples;
    minime* data = std::exchange(spare_, nullptr);
    if (data) {
        capacity = spareCapacity_;
    } else {
        // Raw storage, not a vector: nothing is written into a chunk before its samples are.
        data = static_cast<minime*>(std::malloc(capacity * sizeof(minime)));
        if (!data)
            throw std::bad_alloc();
    }
    chunks_.push_back(ChunkRecord{data, size_, capacity});
    last_ = data;
    limit_ = data + capacity;
}

void SampleSeries::Reserve(std::size_t samples) {
    if (static_cast<std::size_t>(limit_ - last_) >= samples)
        return;
    ShrinkToFit();
    // Kept aside until the first sample comes: a chunk is never empty. Room the heap will not
    // give is no failure: the samples then come in chunks of the usual size.
    samples = std::max<std::size_t>(samples, 1);
    if (samples > SIZE_MAX / sizeof(minime))
        return;
    spare_ = static_cast<minime*>(AllocateRoom(samples * sizeof(minime)));
    spareCapacity_ = spare_ ? samples : 0;
}

void SampleSeries::ExtendLookup() {
    std::size_t c = lookup_.empty() ? 0 : lookup_.back();
    for (std::size_t b = lookup_.size(); (b << kChunkShift) < size_; ++b) {
        const std::size_t at = b << kChunkShift;
        while (c + 1 < chunks_.size() && chunks_[c + 1].start <= at)
            ++c;
        lookup_.push_back(c);
    }
}

void SampleSeries::Append(SampleSeries&& other) {
    if (other.empty())
        return;
    if (empty()) {
        *this = std::move(other);
        return;
    }
    // The room left in this series' last chunk stays unused; give it back first.
    ShrinkToFit();
    chunks_.reserve(chunks_.size() + other.chunks_.size());
    lookup_.reserve(lookup_.size() + other.lookup_.size() + 1);
    for (const ChunkRecord& c : other.chunks_)
        chunks_.push_back(ChunkRecord{c.data, c.start + size_, c.capacity});
    size_ += other.size_;
    last_ = other.last_;
    limit_ = other.limit_;
    other.chunks_.clear();
    other.lookup_.clear();
    other.size_ = 0;
    other.last_ = other.limit_ = nullptr;
    std::free(std::exchange(other.spare_, nullptr));
    ExtendLookup();
}

void SampleSeries::ShrinkToFit() {
    std::free(std::exchange(spare_, nullptr));
    if (chunks_.empty() || last_ == limit_)
        return;
    ChunkRecord& c = chunks_.back();
    const std::size_t used = static_cast<std::size_t>(last_ - c.data);
    // A shrinking realloc keeps the block where it is; were it to move, the chunk follows.
    if (void* smaller = std::realloc(c.data, used * sizeof(minime))) {
        c.data = static_cast<minime*>(smaller);
        c.capacity = used;
    }
    last_ = limit_ = c.data + used;
}

std::size_t SampleSeries::HeapBytes() const {
    std::size_t bytes =
        chunks_.capacity() * sizeof(ChunkRecord) + lookup_.capacity() * sizeof(std::size_t);
    for (const ChunkRecord& c : chunks_)
        bytes += c.capacity * sizeof(minime);
    return bytes;
}
