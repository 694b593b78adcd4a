#pragma once

#include <chrono>

// Qt's network threads are detached: once an access manager is gone its thread is told to end,
// but it may still be running its thread-local destructors (OpenSSL's per-thread state among
// them) when the program returns from main. OpenSSL's exit handler then forgets those
// destructors, and what the thread held is never released. A program that ends after its
// access managers are gone waits for their threads to be gone as well, within bound; true
// when none is left.
bool AwaitNetworkThreadsEnd(std::chrono::milliseconds bound);
