/*
 * Draws boxes and lines through a device context, converting colour references on the way; a null
 * context makes either call do nothing.
 */
#include "chart/Drawing.h"

#include "logs/NumberText.h"
#include "support/DeviceContext.h"

void FillBox(DeviceContext* dc, int left, int top, int right, int bottom, std::uint32_t colorRef) {
    if (dc == nullptr)
        return;
    dc->FillRect(left, top, right, bottom, FromColorRef(colorRef));
}

void DrawLine(double x1, double y1, double x2, double y2, DeviceContext* dc,
              std::uint32_t colorRef) {
    if (dc == nullptr)
        return;
    dc->MoveTo(RoundToInt32(x1), RoundToInt32(y1));
    dc->SelectPen(FromColorRef(colorRef));
    // Runs from the MoveTo position with the pen just selected.
    dc->LineTo(RoundToInt32(x2), RoundToInt32(y2));
}
