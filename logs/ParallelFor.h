#pragma once

#include <cstddef>
#include <functional>

// The number of threads the bulk steps (reading, parsing, ordering, formatting a big log) use:
// one per core the process may run on.
unsigned WorkerThreads();

// Runs task(0) to task(count - 1), each once, on up to `threads` threads (the calling one
// included) and returns when all have run. Tasks are handed out in increasing order, but may
// end in any order. When a task throws, no further task starts, and the first exception is
// thrown here once every thread has stopped. Where no thread can be had, fewer do the work.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// Writes a zero byte into every page of fresh storage, the pages shared out among up to
// `threads` threads. Where the first touch of a page is dear (a fault, a virtual machine),
// many threads take it at once instead of the one thread that fills the storage afterwards.
// Only for storage that holds no object yet.
void TouchPages(void* storage, std::size_t bytes, unsigned threads);
