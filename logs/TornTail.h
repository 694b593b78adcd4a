#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// What the end of a log needs before lines are appended to it, when its last line has no
// CR LF (a crash or a pulled plug cut it, a power loss left zero bytes, or a hand wrote it).
// A line every reader takes as it is (a whole sample, line 0, a line the readers pass over)
// gets its line end; one that would stop a reader (a field that does not parse, zero bytes,
// half a date) is cut back to the last CR LF, so it cannot poison every later merge and load.
struct TailRepair {
    std::string ending;  // written before the new lines: "", "\n" or "\r\n"
    bool cut = false;    // the file is to be cut back to cutTo first
    off_t cutTo = 0;
    std::string cutBytes;     // the start of what goes, for telling it
    std::size_t cutSize = 0;  // how many bytes go
};

// Looks at the end of the regular file open for reading on fd, whose size is given. Memory
// stays bounded whatever the last line's length; reads cost one pass over that line.
TailRepair LookAtTail(int fd, off_t size);

// Bytes as a person can read them on one line: printable ASCII as it is, the rest escaped
// (\t, \r, \n, \\, \xNN); at most limit bytes shown, then how many there were.
std::string EscapedBytes(std::string_view bytes, std::size_t total, std::size_t limit = 120);
