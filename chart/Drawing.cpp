/*
 * Fills a box through a device context and ignores a null one.
 */
#include "chart/Drawing.h"

#include "support/DeviceContext.h"

void FillBox(DeviceContext* dc, int left, int top, int right, int bottom, std::uint32_t colorRef) {
    if (dc == nullptr)
        return;
    dc->FillRect(left, top, right, bottom, FromColorRef(colorRef));
}
