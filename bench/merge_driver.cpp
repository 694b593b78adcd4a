// The merge as a whole process, for bench/merge_compare.sh to time beside the tools a user
// would pick instead:
//   merge_driver make DIR LINES [shuffled|pollers]
//                                      four main logs main1.log .. main4.log of LINES lines,
//                                      in time order, or with their lines shuffled; each an
//                                      independent walk, or (pollers) four pollers of one
//                                      contest that overlap and repeat each other
//   merge_driver merge DIR LOG...      MergeLogs of the named logs into DIR's delta log
//   merge_driver floor DIR BYTES LOG... the durable-write floor: the logs read, BYTES written
//                                      to a new file beside floor.out, synced, renamed over
//                                      it, the folder synced
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchData.h"
#include "logs/FileFunc.h"
#include "logs/ParallelFor.h"
#include "merger/MergeLogs.h"

namespace {

int Make(const std::string& dir, std::size_t lines, bool shuffled, bool pollers) {
    std::vector<std::string> contest;
    if (pollers)
        contest = MakePollerLogs(lines, 4, 21);
    for (unsigned i = 0; i < 4; ++i) {
        const std::string name = dir + "/main" + std::to_string(i + 1) + ".log";
        std::string text = pollers ? std::move(contest[i]) : MakeLog(lines, 10 + i, true);
        if (shuffled) {
            std::vector<std::string_view> rows;
            const std::size_t first = text.find("\r\n") + 2;
            for (std::size_t at = first; at < text.size();) {
                const std::size_t end = text.find("\r\n", at) + 2;
                rows.emplace_back(text.data() + at, end - at);
                at = end;
            }
            std::shuffle(rows.begin(), rows.end(), std::mt19937(i));
            std::string mixed = text.substr(0, first);
            for (std::string_view r : rows)
                mixed += r;
            text = std::move(mixed);
        }
        if (!ReplaceFileContent(name, text)) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}

int Merge(const std::string& dir, const std::vector<std::string>& logs) {
    const MergeResult r = MergeLogs(logs, dir, ',');
    std::fprintf(stderr, "status %d, %zu samples read, %zu written\n", static_cast<int>(r.status),
                 r.samplesRead, r.samplesWritten);
    return r.status == MergeResult::Status::Merged ? 0 : 1;
}

// Each thread reads pieces of the logs into a buffer of its own: the reading a merge cannot do
// without, and nothing more.
bool ReadAll(const std::string& dir, const std::vector<std::string>& logs) {
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    struct Piece {
        int fd;
        std::size_t at;
    };
    std::vector<int> fds;
    std::vector<Piece> pieces;
    for (const std::string& name : logs) {
        std::size_t size = 0;
        const int fd = OpenForReading(dir + "/" + name, size);
        if (fd < 0)
            return false;
        fds.push_back(fd);
        for (std::size_t at = 0; at < size; at += kPiece)
            pieces.push_back({fd, at});
    }
    std::atomic<bool> ok{true};
    const unsigned threads = WorkerThreads();
    std::vector<std::unique_ptr<char[]>> buffers(threads);
    std::atomic<std::size_t> next{0};
    ParallelFor(threads, threads, [&](std::size_t t) {
        buffers[t].reset(new char[kPiece]);
        for (std::size_t k = next++; k < pieces.size(); k = next++)
            if (::pread(pieces[k].fd, buffers[t].get(), kPiece, static_cast<off_t>(pieces[k].at)) <
                0)
                ok = false;
    });
    for (int fd : fds)
        ::close(fd);
    return ok;
}

int Floor(const std::string& dir, std::size_t bytes, const std::vector<std::string>& logs) {
    if (!ReadAll(dir, logs)) {
        std::fprintf(stderr, "cannot read the logs\n");
        return 1;
    }
    const std::string target = dir + "/floor.out", temp = dir + "/.floor.out.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    const std::string line = "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n";
    std::string block;
    while (block.size() < (std::size_t{4} << 20))
        block += line;
    for (std::size_t left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
        if (n <= 0)
            return 1;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
        return 1;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && (argc == 4 || argc == 5))
        return Make(argv[2], std::stoul(argv[3]), argc == 5 && std::string(argv[4]) == "shuffled",
                    argc == 5 && std::string(argv[4]) == "pollers");
    if (mode == "merge")
        return Merge(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "floor" && argc >= 4)
        return Floor(argv[2], std::stoull(argv[3]),
                     std::vector<std::string>(argv + 4, argv + argc));
    std::fprintf(
        stderr, "usage: merge_driver make DIR LINES | merge DIR LOG... | floor DIR BYTES LOG...\n");
    return 2;
}
