#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whole-file helpers. Every call opens, uses and closes its file. Names are the platform's
// (relative names resolve against the working directory); contents are bytes as they are,
// Windows-1251 for text. Sizes are 64-bit.

// True when anything matches the name; "*" and "?" in the last part of the name are wildcards.
bool FileExists(const std::string& name);

// True when both names reach the same existing file (links followed), so that writing one
// would destroy the other.
bool IsSameFile(const std::string& a, const std::string& b);

// Appends the text at the end of the file, creating it when missing. Only a regular file is
// written. Failures are passed over.
void AppendTextToFile(const std::string& name, std::string_view text);

// Writes the bytes at the end of the file. overwrite omitted: open or create; true: create or
// truncate; false: only an existing file, never create. Only a regular file is written.
// Failures are passed over.
void WriteBytesToFile(const std::string& name, std::string_view bytes,
                      std::optional<bool> overwrite = std::nullopt);

// The whole file into bytes; false (and bytes empty) when it is missing or cannot be read.
bool ReadFileBytes(const std::string& name, std::string& bytes);

// A descriptor that is closed on every way out of the block that opened it, an exception
// included.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
};

// An existing regular file opened for reading, with its size at that moment; the descriptor is
// -1 (and the size 0) for a missing file, a folder, a FIFO, a device, a socket or one that
// cannot be opened. It never waits on what it opens. A symbolic link to a regular file is
// followed. refusal (when given) says why a file that is there was not opened; it stays empty
// for a missing one.
int OpenForReading(const std::string& name, std::size_t& size, std::string* refusal = nullptr);

// Why the file cannot be read although something is there; empty when it can, or is missing.
std::string ReadRefusal(const std::string& name);

// The whole file as text; empty when it is missing or cannot be read.
std::string ReadFileText(const std::string& name);

// Replaces the file's content whole, so that a crash or a full disk leaves either the old
// content or the new one: a temporary file beside it is written, synced, renamed over it and
// the directory synced. The old file's permissions are kept. On failure the old file is
// untouched and error (when given) says why.
bool ReplaceFileContent(const std::string& name, std::string_view bytes,
                        std::string* error = nullptr);
// Gives the new file of a replace the replaced one's owner, group and mode: the owner and group
// where the process may set them (root, or a group the owner belongs to), the mode always.
// False, with errno set, when the mode could not be set.
bool TakeOwnerAndMode(int fd, uid_t owner, gid_t group, mode_t mode);
// Removes the temporary files that a ReplaceFileContent of this file cut short (a killed
// process) left beside it. Only for a caller that holds what keeps every other replacement of
// the file out, such as the log lock.
void RemoveStaleTempFiles(const std::string& name);

// The same with the new content given as pieces, written one after the other.
bool ReplaceFileContent(const std::string& name, const std::vector<std::string_view>& pieces,
                        std::string* error = nullptr);

// ReplaceFileContent for a file in a folder others may write to: a symbolic link in its place is
// replaced by the new file, never followed, so a planted link cannot aim the write elsewhere.
// Anything else that is not a regular file (a FIFO, a folder) is refused.
bool ReplaceFileOrLink(const std::string& name, std::string_view bytes,
                       std::string* error = nullptr);
