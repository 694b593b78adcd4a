#pragma once

// The windows are laid out for Tahoma and Arial. Arial is found through fontconfig's alias to
// its metric-compatible Liberation Sans; Tahoma's metric-compatible twin ships with Wine's fonts
// outside fontconfig's folders, so it is made known to the program here when it is installed.
void RegisterCompatibleFonts();

class QFont;
// The forms' own font, MS Sans Serif 8 points, through Wine's metric-compatible copy when it is
// installed; the desktop's font otherwise.
QFont FormsFont();
