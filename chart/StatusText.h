#pragma once

#include <string>

#include "sample/minime.h"

// Five rows "name<tabs>value%" joined by CR LF, for the main window's status box and the
// detail window. Windows-1251, one byte a character.
std::string StatusText(const minime& sample, char decimalSeparator);
