#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "merger/MergeParts.h"

namespace merging {

// Writes the segments' texts to the sink in order, on a thread of its own unless the pool runs
// tasks inline. A segment's first line is dropped when it repeats the line before it, which
// only the segment before knew. At most `most` segments wait, so memory stays bounded.
class SegmentWriter {
  public:
    SegmentWriter(MergeSink& sink, bool threaded, std::size_t most);
    ~SegmentWriter() { Join(); }

    void Push(std::future<SegmentText> text);

    // Why writing stopped: a segment not in order, or the sink refusing bytes.
    Stop Stopped() const { return stop_; }
    std::size_t Lines() const { return lines_; }

    Stop Finish();

  private:
    void Join();

    void Write(SegmentText segment);

    void Work();

    MergeSink& sink_;
    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::future<SegmentText>> queue_;
    bool finished_ = false;
    std::atomic<Stop> stop_{Stop::None};
    minime previous_;
    bool havePrevious_ = false;
    std::size_t lines_ = 0;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace merging
