/*
 * Merges one segment's slices into a single text. A cursor for each slice offers its samples in
 * groups of one moment, and a heap of run indices picks the cursor whose group goes out next. The
 * group is written backwards, samples equal to the last one written are skipped, and the cursor
 * advances and goes back into the heap until its slice is used up. A slice out of time order, or a
 * tie over the bound, ends the work early with out.stop set.
 */
#include "merger/MergeSegment.h"

#include <algorithm>
#include <vector>

#include "merger/LineWriter.h"

namespace merging {

namespace {

// A slice's samples one moment at a time. Samples of one moment stand side by side in a run in
// time order; the merge puts the one read later first, so a moment's group goes out from its
// last sample to its first.
class SliceCursor {
  public:
    SliceCursor(const Slice& slice, bool boundTies)
        : slice_(slice),
          boundTies_(boundTies),
          at_(slice.empty() ? nullptr : slice.front().begin) {}

    // Loads the next group; false when the slice is not in time order.
    bool Advance() {
        // A group that reached its range's end left at_ there, so the cursor first steps on to the
        // next range.
        while (range_ < slice_.size() && at_ == slice_[range_].end) {
            if (++range_ < slice_.size())
                at_ = slice_[range_].begin;
        }
        if (range_ == slice_.size()) {
            valid_ = false;
            return true;
        }
        const Range& r = slice_[range_];
        moment_ = MomentOf(*at_);
        // A group takes all neighbours of its moment, so the next one must be strictly later:
        // moments 5, 5, 7, 5 give groups 5 and 7, then stop here.
        if (haveLast_ && !(last_ < moment_)) {
            stop_ = Stop::NotInOrder;
            return false;
        }
        const minime* q = at_ + 1;
        while (q < r.end && MomentOf(*q) == moment_)
            ++q;
        // The group lies within one range: point straight into the chunk and copy nothing.
        if (q < r.end || !NextRangeGoesOn()) {
            groupBegin_ = at_;
            groupEnd_ = q;
            at_ = q;
        } else if (!GatherAcrossRanges()) {
            return false;
        }
        last_ = moment_;
        haveLast_ = true;
        valid_ = true;
        return true;
    }

    bool Valid() const { return valid_; }
    const Moment& At() const { return moment_; }
    Stop Stopped() const { return stop_; }
    const minime* GroupBegin() const { return groupBegin_; }
    const minime* GroupEnd() const { return groupEnd_; }

  private:
    // Relies on ranges never being empty, as it reads the next one's first sample unchecked.
    bool NextRangeGoesOn() const {
        return range_ + 1 < slice_.size() && MomentOf(*slice_[range_ + 1].begin) == moment_;
    }

    // The group goes on in the next ranges (a chunk's edge fell inside it): gathered apart.
    bool GatherAcrossRanges() {
        constexpr std::size_t kLongestTie = 65536;
        side_.assign(at_, slice_[range_].end);
        while (NextRangeGoesOn()) {
            const Range& r = slice_[++range_];
            const minime* q = r.begin;
            while (q < r.end && MomentOf(*q) == moment_)
                ++q;
            side_.insert(side_.end(), r.begin, q);
            at_ = q;
            // Tested after each range is added, so side_ can pass the bound by up to one range
            // before the merge stops.
            if (boundTies_ && side_.size() > kLongestTie) {
                stop_ = Stop::LongTie;
                return false;
            }
            if (q < r.end)
                break;
        }
        // These pointers hold only until the next Advance, which may refill side_.
        groupBegin_ = side_.data();
        groupEnd_ = side_.data() + side_.size();
        return true;
    }

    const Slice& slice_;
    const bool boundTies_;
    std::size_t range_ = 0;
    const minime* at_;
    std::vector<minime> side_;
    bool valid_ = false;
    Moment moment_{}, last_{};
    bool haveLast_ = false;
    Stop stop_ = Stop::None;
    const minime* groupBegin_ = nullptr;
    const minime* groupEnd_ = nullptr;
};

}  // namespace

SegmentText MergeSegment(const Segment& segment, char decimalSeparator) {
    SegmentText out;
    std::vector<SliceCursor> cursors;
    cursors.reserve(segment.slices.size());
    std::size_t total = 0;
    for (const Slice& slice : segment.slices) {
        cursors.emplace_back(slice, segment.boundTies);
        for (const Range& r : slice)
            total += static_cast<std::size_t>(r.end - r.begin);
    }
    // true when a goes out after b: the heap's top is the next group.
    auto later = [&cursors](std::size_t a, std::size_t b) {
        const Moment& ma = cursors[a].At();
        const Moment& mb = cursors[b].At();
        if (!(ma == mb))
            return mb < ma;
        // At one moment the lower run counts as later: of runs 0 and 2, run 2 reaches the top
        // first.
        return a < b;
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        if (!cursors[i].Advance()) {
            out.stop = cursors[i].Stopped();
            return out;
        }
        if (cursors[i].Valid())
            heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    out.text.reserve(total * 50);
    LineWriter lines(decimalSeparator, total);
    const minime* previous = nullptr;
    while (!heap.empty()) {
        // Moves the top index to the back without removing it; once its cursor has advanced, it is
        // pushed again or dropped below.
        std::pop_heap(heap.begin(), heap.end(), later);
        SliceCursor& c = cursors[heap.back()];
        for (const minime* p = c.GroupEnd(); p != c.GroupBegin();) {
            --p;
            if (previous && !previous->IsDX(*p))
                continue;
            if (out.lines == 0)
                out.first = *p;
            lines.Append(out.text, *p);
            if (out.lines++ == 0)
                out.firstLineLength = out.text.size();
            out.last = *p;
            // Points at the copy in out, since the group's own memory may be overwritten by
            // Advance.
            previous = &out.last;
        }
        if (!c.Advance()) {
            out.stop = c.Stopped();
            return out;
        }
        if (c.Valid())
            std::push_heap(heap.begin(), heap.end(), later);
        else
            heap.pop_back();
    }
    return out;
}

}  // namespace merging
