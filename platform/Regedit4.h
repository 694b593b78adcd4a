#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RegKey.h"

// The registry editor's "REGEDIT4" text format, the one the settings store keeps its files in
// and Registry exports and imports:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Kordaxi]
//   ;Class="REG_DWORD"
//   "timer"=dword:0000001e
//   "host"="example.org"
//   @=hex(2):25,54,45,4d,50,25,00
//
// Bytes are Windows-1251; lines end in CR LF when written, CR LF or LF when read. A key's class
// has no place in the format, so it travels in a comment line that other readers pass over.
// Long hex data is wrapped at 80 columns with a trailing "\" and continued on the next line.

struct Regedit4Document {
    bool accepted = false;         // the first line is "REGEDIT4"
    std::vector<RegKey> roots;     // one per root key the file names; Name is the root's name
    std::size_t skippedLines = 0;  // lines that could not be read and were passed over
};

// Reads as much of the text as can be read: a line that is not well formed is passed over, and
// so are the value lines of a key line that is not. A text that does not start with "REGEDIT4"
// is not accepted and gives nothing.
Regedit4Document ParseRegedit4(std::string_view text);

// The whole file for key and its subkeys; fullName is the key's name with its root, such as
// "HKEY_CURRENT_USER\Software\Kordaxi". Every key gets a key line, empty keys included.
std::string FormatRegedit4(const RegKey& key, std::string_view fullName);
