#pragma once

#include <cstdint>

class DeviceContext;

// The drawing routines the windows share. Colours are colour references, 0x00BBGGRR.

// Fills [left, right) × [top, bottom) with the colour.
void FillBox(DeviceContext* dc, int left, int top, int right, int bottom, std::uint32_t colorRef);

// A solid 1-pixel line from (x1, y1) to (x2, y2), each coordinate rounded to the nearest pixel
// (halves to even), without the end pixel. Its pen stays selected in the context afterwards.
void DrawLine(double x1, double y1, double x2, double y2, DeviceContext* dc,
              std::uint32_t colorRef);
