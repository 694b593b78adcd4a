#pragma once

#include <cstdint>

class DeviceContext;

// The drawing routines the windows share. Colours are colour references, 0x00BBGGRR.

// Fills [left, right) × [top, bottom) with the colour.
void FillBox(DeviceContext* dc, int left, int top, int right, int bottom, std::uint32_t colorRef);
