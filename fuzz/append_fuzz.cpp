// Two log appenders on one log against a disk that runs out of room: the input says how the log
// starts, how many lines may wait in memory, which appender gets the next sample and how each
// one's writes and cut-backs end (whole, failed with ENOSPC, short by some bytes, a cut-back
// that fails). After every append the log holds its header and whole lines, each of them a
// sample of one appender, each appender's in the order they came; only a part line that a
// failed cut-back left may stand among them, and once it is no longer at the end its appender
// has said so. Once writes work again every sample that was not given up (and counted) is
// there exactly once.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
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
        if (trouble && script_.More() && script_.Next() >= 0xC0) {
            errno = EIO;
            return -1;
        }
        return FileWriter::Truncate(fd, size);
    }

  private:
    Script& script_;
};

// Every line the same length; each appender's lines a day of their own.
std::string SampleLine(int who, int i) {
    char line[96];
    std::snprintf(line, sizeof line, "2%d.09.2007\t22:%02d:%02d\t%03d,5\t27,8\t9,6\t19,8\t2,1\r\n",
                  7 + who, i / 60 % 60, i % 60, i % 1000);
    return line;
}

struct Party {
    Party(const std::string& log, Script& script, std::size_t limit, int index)
        : writer(script), appender(log, writer, limit), who(index) {}
    FaultyWriter writer;
    LogAppender appender;
    int who;
    std::vector<std::string> sent;
    bool leftPart = false;  // a cut-back of its part line failed at some time
    void Send() {
        sent.push_back(SampleLine(who, static_cast<int>(sent.size())));
        appender.Append(sent.back());
        const LogAppender::State state = appender.CurrentState();
        FUZZ_CHECK(state.queued + state.dropped <= sent.size());
        if (state.reason.find("part line waits") != std::string::npos)
            leftPart = true;
    }
};

bool ProperPrefixOfOne(const std::string& part, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (part.size() < line.size() && line.compare(0, part.size(), part) == 0)
            return true;
    return false;
}

// The file after the start: whole lines, each a sample of one party, later than that party's
// one before; or what a failed cut-back of a party left, ended by the other. At the end (final)
// no part line may stand last. Gives the samples of each party in the file and the part lines
// of each (parts[2]: those that may be of either).
void CheckLines(const std::string& text, const std::string& start, Party* parties[2], bool final,
                std::size_t inFile[2], std::size_t parts[3]) {
    std::size_t next[2] = {0, 0};
    inFile[0] = inFile[1] = parts[0] = parts[1] = parts[2] = 0;
    // A part of the header whose cut-back failed, while it waits.
    if (!final && text.size() < start.size() && start.compare(0, text.size(), text) == 0 &&
        (parties[0]->leftPart || parties[1]->leftPart))
        return;
    FUZZ_CHECK(text.compare(0, start.size(), start) == 0);
    std::size_t from = start.size();
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            // The very end: a part line whose cut-back failed, while it waits.
            FUZZ_CHECK(!final);
            const std::string part = text.substr(from);
            FUZZ_CHECK((parties[0]->leftPart && ProperPrefixOfOne(part, parties[0]->sent)) ||
                       (parties[1]->leftPart && ProperPrefixOfOne(part, parties[1]->sent)));
            return;
        }
        const std::string line = text.substr(from, end + 2 - from);
        from = end + 2;
        bool found = false;
        for (int p = 0; p < 2 && !found; ++p) {
            const std::vector<std::string>& sent = parties[p]->sent;
            std::size_t at = next[p];
            while (at < sent.size() && sent[at] != line)
                ++at;
            if (at < sent.size()) {
                found = true;
                next[p] = at + 1;
                ++inFile[p];
            }
        }
        if (found)
            continue;
        // A part line that the other party ended: its CR, LF or both are the ones added. A
        // short one may be a part of a line of either.
        const std::string part = line.substr(0, line.size() - 2);
        bool of[2] = {false, false};
        for (int p = 0; p < 2; ++p)
            of[p] = parties[p]->leftPart && (ProperPrefixOfOne(part, parties[p]->sent) ||
                                             ProperPrefixOfOne(part + "\r", parties[p]->sent));
        FUZZ_CHECK(of[0] || of[1]);
        if (of[0] && of[1])
            ++parts[2];
        else
            ++parts[of[0] ? 0 : 1];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    Script script{data, size, 3};
    const std::string log = FuzzDir() + "/" + kMainLogName;
    std::remove(log.c_str());

    // How the log starts, and what it holds before the first line of ours.
    const std::string header(HeaderLine());
    const std::string oldLine = "26.09.2007\t10:00:00\t1\t2\t3\t4\t5\r\n";
    std::string start = header;
    std::string original;
    switch (data[0] % 8) {
        case 1:
            break;  // empty
        case 2:
            original = header;
            break;
        case 3:
            original = start = header + oldLine;
            break;
        case 4:  // a line cut short by a crash that every reader takes: it is ended
            original = header + "26.09.2007\t10:0";
            start = original + "\r\n";
            break;
        case 5:
            original = header + oldLine.substr(0, oldLine.size() - 1);
            start = header + oldLine;
            break;
        case 6:  // a cut line that would stop a reader: it goes
            original = header + oldLine.substr(0, oldLine.size() - 3);
            break;
        case 7:  // zero bytes after a power loss
            original = header + oldLine + std::string(40, '\0');
            start = header + oldLine;
            break;
        default:
            break;  // missing
    }
    if (data[0] % 8 != 0)
        WriteFileBytes(log, original);

    Party first(log, script, 1 + data[1] % 16, 0);
    Party second(log, script, 1 + data[2] % 16, 1);
    Party* parties[2] = {&first, &second};
    std::size_t inFile[2], parts[3];
    while (script.More() && first.sent.size() + second.sent.size() < 32) {
        const std::uint8_t op = script.Next();
        Party& party = *parties[op & 1];
        if (op / 2 % 4 == 3) {
            party.writer.trouble = !party.writer.trouble;
            continue;
        }
        party.Send();
        const std::string text = ReadFileBytesOrEmpty(log);
        if (text != original || party.sent.size() - party.appender.CurrentState().queued -
                                        party.appender.CurrentState().dropped >
                                    0)
            CheckLines(text, start, parties, false, inFile, parts);
    }

    // The disk is well again: the next sample of each takes every one that waits.
    for (Party* party : parties) {
        party->writer.trouble = false;
        party->Send();
    }
    // The first may have found its part line ended by the second only now.
    for (Party* party : parties)
        party->Send();
    CheckLines(ReadFileBytesOrEmpty(log), start, parties, true, inFile, parts);
    std::size_t told = 0;
    for (int p = 0; p < 2; ++p) {
        const LogAppender::State state = parties[p]->appender.CurrentState();
        FUZZ_CHECK(state.kind == LogAppender::State::Kind::Ok);
        FUZZ_CHECK(state.queued == 0);
        FUZZ_CHECK(inFile[p] + state.dropped == parties[p]->sent.size());
        // A part line left among the lines is told by its appender.
        FUZZ_CHECK(parts[p] <= state.partLines);
        told += state.partLines;
        // Nothing is given up while the queue has room.
        if (parties[p]->sent.size() <= 1u + data[1 + p] % 16)
            FUZZ_CHECK(state.dropped == 0);
        FUZZ_CHECK(parties[p]->appender.Finish(std::chrono::steady_clock::now()) == 0);
    }
    FUZZ_CHECK(parts[0] + parts[1] + parts[2] <= told);
    return 0;
}
