#pragma once

#include <string_view>

// The text without the given characters at its start, at its end, or both. Each reader of a
// format names its own blanks: a setting trims spaces, a header line tabs and a CR as well.
std::string_view TrimLeft(std::string_view text, std::string_view blanks = " \t");
std::string_view TrimRight(std::string_view text, std::string_view blanks = " \t");
std::string_view Trim(std::string_view text, std::string_view blanks = " \t");
