#pragma once

#include <functional>

// Runs `then` once, after the first frame of every top-level window shown at the time of the
// call: behind the first expose of the last of them, which paints it. A window destroyed
// before it was exposed is waited for no longer. With no window shown, `then` runs at the next
// turn of the event loop.
void AfterFirstFrame(std::function<void()> then);
