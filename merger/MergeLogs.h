#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class MergeSink;

struct MergeResult {
    enum class Status {
        Merged,       // the new delta log is in place
        Unreadable,   // a data line did not parse: the delta log is untouched
        WriteFailed,  // the new delta log could not be put in place: the old one is untouched
        NotLogs,      // no file read holds the header or a sample: the delta log is untouched
        // A named file could not be read and the caller refuses to go on without it: the delta
        // log is untouched.
        FileUnreadable,
        // The log lock was not had (held by another program past the wait, or its file cannot
        // serve): the delta log is untouched.
        LockFailed,
    };
    Status status = Status::Merged;
    std::string file;            // Unreadable, FileUnreadable: the file, as it was named
    std::size_t lineNumber = 0;  // Unreadable: the line, counting the file's first line as 1
    std::string lineText;        // Unreadable: that line
    std::string error;           // WriteFailed, FileUnreadable, LockFailed: why
    std::size_t samplesRead = 0;
    std::size_t samplesWritten = 0;
    std::vector<std::string> unreadableFiles;  // checked files that could not be read: skipped
    std::vector<std::string> notLogFiles;      // NotLogs: the files read, none a log
    // The files with lines every reader passes over (not of seven fields), and how many.
    struct PassedOver {
        std::string file;
        std::size_t lines = 0;
    };
    std::vector<PassedOver> passedOver;
};

struct MergeOptions {
    // A file that cannot be read (missing, a folder, no permission) ends the merge before the
    // delta log is touched, instead of being left out.
    bool refuseUnreadable = false;
    // How long another holder of the log lock is waited for before the merge refuses.
    std::chrono::milliseconds lockWait = std::chrono::seconds(60);
    // Samples of a sorted run where the inputs are out of time order; 0: from the memory
    // budget. Smaller only for tests that want many runs.
    std::size_t runSamples = 0;
};

// Merges the samples of the named logs (names relative to directory) into a new delta log in
// that directory: ordered by date, then time, samples of the same moment the later-read
// first; a sample whose percentages equal the last kept one's dropped. The delta log is
// replaced atomically under the log lock, held from before the first read, so no line the
// poller appends meanwhile is lost; without that lock nothing is read or replaced.
MergeResult MergeLogs(const std::vector<std::string>& fileNames, const std::string& directory,
                      char decimalSeparator, const MergeOptions& options = {});

// The same reading, ordering and repeat rules, with the new delta log's bytes going to sink
// instead of the file: the delta log is not touched, and the log lock is taken shared in each
// input's folder, where a writer of ours has made it.
MergeResult MergeLogsInto(const std::vector<std::string>& fileNames, const std::string& directory,
                          char decimalSeparator, MergeSink& sink, const MergeOptions& options = {});
