#pragma once

#include <QLocale>

// The decimal separator that number texts are written with: the locale's, when it is a single
// ASCII character (as "," and "." are); "." otherwise.
char DecimalSeparatorOf(const QLocale& locale);

// The separator of the user's regional settings.
char SystemDecimalSeparator();
