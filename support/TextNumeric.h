#pragma once

#include <cstdint>

class QLineEdit;
class QObject;
class QWidget;

// Turns a single-line text box into a bounded whole-number spin field. Once the filter is
// attached, nothing typed reaches the box; Up and Down step its value by the step unit, and a
// pair of scroll arrows beside the text steps it too, faster the longer an arrow is held.
// Every value the filter writes is clamped to the bounds and written with setText, and the
// owner's textChanged handler runs for it even when the number stays the same; while a write
// changes the value the box's "Tag" property reads "TrueChange", and the filter empties it after
// every write.
//
// The filter keeps no table of boxes: an event filter on the box does the work, and the
// box's state lives in its dynamic properties "OldWndProc" (its presence marks the box as
// filtered), "TextObjPtr", "TextValMin", "TextValMax", "TextValLarge", "TextValLast",
// "TextInpupChartersCode" and "TextCTextBoxPtr". The filter, the arrows and the properties all
// belong to the box and go with it when it is destroyed.

inline constexpr char kNumericBoxTag[] = "Tag";
inline constexpr char kNumericBoxTrueChange[] = "TrueChange";

// charsCode and companion are recorded and not used. A box that is filtered already stays as
// it is, bounds and step included.
void AttachNumericBox(QLineEdit* box, std::int32_t charsCode, std::int32_t minValue,
                      std::int32_t maxValue, std::int32_t step, QObject* companion);

// Removes the filter, the arrows and the eight properties; nothing on a plain box.
void DetachNumericBox(QWidget* window);

// Adds delta to the leading number of the box's text, rounds to the nearest whole number
// (halves to the even one), clamps it and writes it. selectionMode 0: nothing selected, the
// cursor at the start; 1: the whole text selected; 2: the cursor after the text. A text whose
// number does not fit in 32 bits keeps the last value written. Returns the value written.
std::int32_t StepNumericBox(QWidget* window, std::int32_t delta, std::int32_t selectionMode);

// Scroll-arrow steps since the last attach or end of scrolling, plus one; shared by all boxes.
std::int32_t LineScrollCount();
