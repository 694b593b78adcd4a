/*
 * Takes futures of finished segments in order and passes their texts to the sink, leaving out a
 * line repeated across a segment boundary. Push queues each future for Work on the writer thread,
 * or writes it at once when there is no thread. Finish lets the queue drain, joins the thread, and
 * then rethrows a kept error or returns the stop. After the first stop, later segments are still
 * taken but no longer written.
 */
#include "merger/SegmentWriter.h"

#include <utility>

namespace merging {

SegmentWriter::SegmentWriter(MergeSink& sink, bool threaded, std::size_t most)
    : sink_(sink), most_(most) {
    if (threaded)
        thread_ = std::thread([this] { Work(); });
}

void SegmentWriter::Push(std::future<SegmentText> text) {
    if (!thread_.joinable()) {
        Write(text.get());
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < most_; });
    queue_.push_back(std::move(text));
    lock.unlock();
    ready_.notify_one();
}

Stop SegmentWriter::Finish() {
    Join();
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return stop_;
}

void SegmentWriter::Join() {
    if (!thread_.joinable())
        return;
    {
        // Set under the lock, so the flag cannot slip in between Work's check and its sleep, where
        // the wake-up would be lost and the join would hang.
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

void SegmentWriter::Write(SegmentText segment) {
    if (stop_ != Stop::None)
        return;
    if (segment.stop != Stop::None) {
        stop_ = segment.stop;
        return;
    }
    if (segment.lines == 0)
        return;
    std::string_view text = segment.text;
    std::size_t lines = segment.lines;
    // A segment of 3 lines whose first repeats previous_ counts 2. A segment of that one line
    // alone leaves no text, so the sink is not called and 0 is added.
    if (havePrevious_ && !previous_.IsDX(segment.first)) {
        text.remove_prefix(segment.firstLineLength);
        --lines;
    }
    if (!text.empty() && !sink_.Write(text)) {
        stop_ = Stop::WriteFailed;
        return;
    }
    lines_ += lines;
    previous_ = segment.last;
    havePrevious_ = true;
}

void SegmentWriter::Work() {
    for (;;) {
        std::future<SegmentText> next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return finished_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        room_.notify_one();
        try {
            Write(next.get());  // the segment's text goes here, off the merge
        } catch (...) {
            // Out of memory in a task: told where the merge was asked for.
            if (!error_)
                error_ = std::current_exception();
            // Makes Write skip what follows, while the loop goes on emptying the queue so that a
            // Push waiting for room is released.
            stop_ = Stop::WriteFailed;
        }
    }
}

}  // namespace merging
