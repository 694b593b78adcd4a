#pragma once

#include <string>
#include <string_view>

// Writes one line of a log, whole or not at all, under the log lock (waiting for it), as
// another program beside the poller would: the header first when the log is empty, then the
// line. False, with error (when given) saying why, when the line could not be written; nothing
// of it is then in the file.
bool AppendLogLine(const std::string& logName, std::string_view line, std::string* error = nullptr);
