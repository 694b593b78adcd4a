#pragma once

#include <functional>

// Runs the event loop until the condition holds, or a generous bound (in milliseconds) passes.
// For real events (sockets, timers of the code under test), never in place of an injected clock.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000);
