#pragma once

#include <string>
#include <string_view>

#include <QString>

// The programs' files and the core's texts are Windows-1251; the windows show Unicode.
QString FromAnsi(std::string_view bytes);
// Characters the code page lacks become "?", as the platform's conversion did.
std::string ToAnsi(const QString& text);
