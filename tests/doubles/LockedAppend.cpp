/*
 * Appends one line to a log through the log appender, under the exclusive log lock.
 */
#include "tests/doubles/LockedAppend.h"

#include "logs/LogAppender.h"
#include "logs/LogLock.h"

bool AppendLogLine(const std::string& logName, std::string_view line, std::string* error) {
    // Held until the return, so it covers the whole append.
    const LogLock lock(logName, LogLock::Mode::Exclusive);
    OwedCut owed;
    const AppendResult r = AppendWholeLines(logName, {std::string(line)}, SystemFileWriter(), owed);
    if (!r.ok && error)
        *error = r.reason;
    return r.ok;
}
