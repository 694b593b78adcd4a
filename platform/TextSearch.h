#pragma once

#include <cstddef>
#include <string_view>

// Case-insensitive search over Windows-1251 text: Latin and Cyrillic letters (Ё and the
// letters of the other Cyrillic alphabets of the code page included) match either case.

// Lower-case form of one Windows-1251 byte.
unsigned char FoldCase1251(unsigned char c);

// Position of the first occurrence of needle at or after from, or npos. An empty needle is
// found at from while from is within the text.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);

// Whether text begins with prefix, either case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
