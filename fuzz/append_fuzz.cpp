// The log appender against a disk that runs out of room: the input says how the log starts,
// how many lines may wait in memory, when samples arrive and how each write and cut-back ends
// (whole, failed with ENOSPC, short by some bytes). After every append the log holds its header
// and whole lines only, each of them a sample in the order they came; once writes work again
// every sample that was not given up (and counted) is there exactly once.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "logs/LogAppender.h"
#include "logs/LogLine.h"

namespace {

struct Script {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Next() { return at < size ? data[at++] : 0; }
};

// Whole writes while the disk is well; while it is in trouble each call takes its fate from
// the script.
class FaultyWriter final : public FileWriter {
  public:
    explicit FaultyWriter(Script& script) : script_(script) {}
    bool trouble = false;

    ssize_t Write(int fd, const char* data, std::size_t size) override {
        if (!trouble || !script_.More())
            return FileWriter::Write(fd, data, size);
        const std::uint8_t w = script_.Next();
        switch (w % 3) {
            case 1:
                errno = ENOSPC;
                return -1;
            case 2: {
                const std::size_t shortBy = 1 + (w / 3) % 64;
                if (size <= shortBy) {
                    errno = ENOSPC;
                    return -1;
                }
                return FileWriter::Write(fd, data, size - shortBy);
            }
            default:
                return FileWriter::Write(fd, data, size);
        }
    }
    int Truncate(int fd, off_t size) override {
        if (trouble && script_.More() && script_.Next() == 0xFF) {
            errno = EIO;
            return -1;
        }
        return FileWriter::Truncate(fd, size);
    }

  private:
    Script& script_;
};

// Every line the same length, so the log's size tells how many whole lines it holds.
std::string SampleLine(int i) {
    char line[96];
    std::snprintf(line, sizeof line, "27.09.2007\t22:%02d:%02d\t%03d,5\t27,8\t9,6\t19,8\t2,1\r\n",
                  i / 60 % 60, i % 60, i % 1000);
    return line;
}

std::size_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// The lines of text after `from`, which must be whole: each ends in CR LF.
bool WholeLines(const std::string& text, std::size_t from, std::vector<std::string>& lines) {
    lines.clear();
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos)
            return false;
        lines.push_back(text.substr(from, end + 2 - from));
        from = end + 2;
    }
    return true;
}

// The file after the start: its lines are samples of ours, in order, none twice. Until the
// first of them lands the file may still be as it was.
std::size_t CheckOurLines(const std::string& text, const std::string& original,
                          const std::string& start, const std::vector<std::string>& sent) {
    if (text == original)
        return 0;
    FUZZ_CHECK(text.compare(0, start.size(), start) == 0);
    std::vector<std::string> lines;
    FUZZ_CHECK(WholeLines(text, start.size(), lines));
    std::size_t next = 0;
    for (const std::string& line : lines) {
        while (next < sent.size() && sent[next] != line)
            ++next;
        FUZZ_CHECK(next < sent.size());  // a line of ours, later than the one before
        ++next;
    }
    return lines.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    Script script{data, size, 2};
    const std::string log = FuzzDir() + "/" + kMainLogName;
    std::remove(log.c_str());

    // How the log starts, and what it holds before our first line.
    const std::string header(HeaderLine());
    const std::string oldLine = "26.09.2007\t10:00:00\t1\t2\t3\t4\t5\r\n";
    std::string start = header;
    std::string original;
    switch (data[0] % 6) {
        case 1:
            break;  // empty
        case 2:
            original = header;
            break;
        case 3:
            original = start = header + oldLine;
            break;
        case 4:  // a line cut short by a crash: it is ended, so ours stay lines of their own
            original = header + "26.09.2007\t10:0";
            start = original + "\r\n";
            break;
        case 5:
            original = header + oldLine.substr(0, oldLine.size() - 1);
            start = header + oldLine;
            break;
        default:
            break;  // missing
    }
    if (data[0] % 6 != 0)
        WriteFileBytes(log, original);

    FaultyWriter writer(script);
    std::vector<std::string> sent;
    {
        LogAppender appender(log, writer, 1 + data[1] % 16);
        while (script.More() && sent.size() < 24) {
            const std::uint8_t op = script.Next();
            if (op % 4 == 3) {
                writer.trouble = !writer.trouble;
                continue;
            }
            sent.push_back(SampleLine(static_cast<int>(sent.size())));
            appender.Append(sent.back());
            const LogAppender::State state = appender.CurrentState();
            FUZZ_CHECK(state.queued + state.dropped <= sent.size());
            // A cut-back that failed leaves a part line until the next append cuts it.
            // Otherwise the log is what it was, or the start and whole lines of ours.
            if (state.reason.find("part line") == std::string::npos) {
                const std::size_t inFile = sent.size() - state.queued - state.dropped;
                const std::size_t bytes = FileSize(log);
                if (inFile == 0 && bytes == original.size())
                    continue;
                FUZZ_CHECK(bytes == start.size() + inFile * sent.back().size());
            }
        }

        // The disk is well again: the next sample takes every one that waits.
        writer.trouble = false;
        sent.push_back(SampleLine(static_cast<int>(sent.size())));
        appender.Append(sent.back());
        const LogAppender::State state = appender.CurrentState();
        FUZZ_CHECK(state.kind == LogAppender::State::Kind::Ok);
        FUZZ_CHECK(state.queued == 0);
        const std::size_t inFile = CheckOurLines(ReadFileBytesOrEmpty(log), original, start, sent);
        FUZZ_CHECK(inFile + state.dropped == sent.size());
        // Nothing is given up while the queue has room.
        if (sent.size() <= 1u + data[1] % 16)
            FUZZ_CHECK(state.dropped == 0);
        FUZZ_CHECK(appender.Finish(std::chrono::steady_clock::now()) == 0);
    }
    return 0;
}
