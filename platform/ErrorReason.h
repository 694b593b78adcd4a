#pragma once

#include <string_view>

#include <QString>

// Why a file could not be read or written, in Russian, from the English the files' code gives:
// "what name: reason" with the C library's reason, or a short reason of its own ("not a
// regular file"). Every prefix of ours and the common reasons (no such file, no access, no
// space, a folder, not a regular file) read in Russian, beginning in lower case; any other
// reason stays as the system words it.
QString RussianReason(std::string_view error);
