#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whole-file helpers. Every call opens, uses and closes its file. Names are the platform's
// (relative names resolve against the working directory); contents are bytes as they are,
// Windows-1251 for text. Sizes are 64-bit.

// True when anything matches the name; "*" and "?" in the last part of the name are wildcards.
bool FileExists(const std::string& name);

// Appends the text at the end of the file, creating it when missing. Failures are passed over.
void AppendTextToFile(const std::string& name, std::string_view text);

// Writes the bytes at the end of the file. overwrite omitted: open or create; true: create or
// truncate; false: only an existing file, never create. Failures are passed over.
void WriteBytesToFile(const std::string& name, std::string_view bytes,
                      std::optional<bool> overwrite = std::nullopt);

// The whole file into bytes; false (and bytes empty) when it is missing or cannot be read.
bool ReadFileBytes(const std::string& name, std::string& bytes);

// The whole file as text; empty when it is missing or cannot be read.
std::string ReadFileText(const std::string& name);

// Replaces the file's content whole, so that a crash or a full disk leaves either the old
// content or the new one: a temporary file beside it is written, synced, renamed over it and
// the directory synced. The old file's permissions are kept. On failure the old file is
// untouched and error (when given) says why.
bool ReplaceFileContent(const std::string& name, std::string_view bytes,
                        std::string* error = nullptr);
