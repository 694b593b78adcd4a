/*
 * Rebuilds lines from the byte pieces the merge writes, parses those after the header back into
 * samples and passes them to the ExportWriter, which appends to text_. Pieces may end anywhere, so
 * an unfinished line waits in partial_. Finish belongs after the last Write, as it adds the
 * closing lines and gives the text away.
 */
#include "export/ExportSink.h"

#include <cstring>

// names is copied into writer_ before it is moved into names_; the order holds because writer_ is
// declared first.
ExportSink::ExportSink(ExportFormat format, ContestantNames names)
    : writer_(format, names), format_(format), names_(std::move(names)) {
    writer_.Begin(text_);
}

bool ExportSink::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            partial_.append(bytes);
            return true;
        }
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf + 1);
        if (!partial_.empty()) {
            partial_.append(line);
            const std::string whole = std::move(partial_);
            partial_.clear();
            if (!TakeLine(whole))
                return false;
            continue;
        }
        if (!TakeLine(line))
            return false;
    }
    return true;
}

bool ExportSink::TakeLine(std::string_view line) {
    // The merge ends every line with CR LF and writes only lines it has read.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // The first line is the log's header and carries no sample.
    if (!headerPassed_) {
        headerPassed_ = true;
        return true;
    }
    minime sample;
    if (parser_.Parse(line, sample) != LineVerdict::Sample) {
        error_ = "the merge wrote a line that does not read back";
        return false;
    }
    writer_.Sample(text_, sample);
    return true;
}

bool ExportSink::Restart() {
    // A fresh writer also forgets the last stamp, which could otherwise suppress the first sample
    // of the new run.
    writer_ = ExportWriter(format_, names_);
    parser_ = LogLineParser();
    text_.clear();
    partial_.clear();
    headerPassed_ = false;
    writer_.Begin(text_);
    return true;
}

std::string ExportSink::Finish() {
    writer_.End(text_);
    std::string done = std::move(text_);
    text_.clear();
    return done;
}
