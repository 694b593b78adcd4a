#pragma once

#include <QString>

class QFont;

// The windows are laid out for Tahoma, Arial and, for everything else, MS Sans Serif 8 points.
// Arial is found through fontconfig's alias to its metric-compatible Liberation Sans; Tahoma's
// and MS Sans Serif's metric-compatible twins ship with Wine's fonts outside fontconfig's
// folders, so they are made known to the program here when they are installed.
void RegisterCompatibleFonts();

// Both of the above for the whole application: the fonts made known, and the forms' font, where
// one is found, the application's font. Needs the application object.
void UseFormsFont();

// The face asked for, in points, or where it is missing a scalable face of the same metrics
// (Liberation Sans, whose widths equal Arial's and lie under Tahoma's, so nothing laid out for
// those grows). A face that has only bitmaps is taken only at a device pixel ratio of 1:
// its letters do not scale with the window.
QFont CompatibleFont(const QString& family, qreal points, bool bold,
                     qreal devicePixelRatio = 0);  // 0: the application's

// The forms' own font, MS Sans Serif 8 points: Wine's bitmap copy at a device pixel ratio of 1;
// otherwise Tahoma, drawn to match it, or Liberation Sans, a little smaller where its widths
// would exceed the original's.
QFont FormsFont(qreal devicePixelRatio = 0);

// A text box's tab stops stand every 32 dialog units, eight average character widths of its
// font. The average is the text metrics' one: the widths of the lower-case letters and the
// space weighted by how often they occur, rounded to a whole pixel. Some fonts record an
// average over all their glyphs instead (Wine's Tahoma, a third wider), which would push the
// second tab stop out of a box laid out for the first.
qreal TextBoxTabStopDistance(const QFont& font);
