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
