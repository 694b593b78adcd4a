// The merge as a whole fresh process, and the least any merge's process must do, for
// compare_bench to time beside the tools a user would pick instead:
//   merge_driver merge DIR LOG...        MergeLogs of the named logs into DIR's delta log
//   merge_driver floor DIR BYTES LOG...  the durable-write floor: every byte of the logs read
//                                        (on all the threads the merge may use), then BYTES
//                                        written to a temporary file in DIR, synced, renamed
//                                        over floor.out, and DIR synced
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "logs/FileFunc.h"
#include "logs/ParallelFor.h"
#include "merger/MergeLogs.h"

namespace {

constexpr std::size_t kPart = std::size_t{4} << 20;

bool ReadAll(const std::string& dir, const std::vector<std::string>& logs) {
    struct Part {
        int fd;
        std::size_t at;
    };
    std::vector<int> fds;
    std::vector<Part> parts;
    for (const std::string& name : logs) {
        std::size_t size = 0;
        const int fd = OpenForReading(dir + "/" + name, size);
        if (fd < 0)
            return false;
        fds.push_back(fd);
        for (std::size_t at = 0; at < size; at += kPart)
            parts.push_back({fd, at});
    }
    std::atomic<bool> ok{true};
    ParallelFor(parts.size(), WorkerThreads(), [&](std::size_t k) {
        const std::unique_ptr<char[]> buffer(new char[kPart]);
        if (::pread(parts[k].fd, buffer.get(), kPart, static_cast<off_t>(parts[k].at)) < 0)
            ok = false;
    });
    for (int fd : fds)
        ::close(fd);
    return ok;
}

int Floor(const std::string& dir, std::size_t bytes, const std::vector<std::string>& logs) {
    if (!ReadAll(dir, logs))
        return 1;
    const std::string target = dir + "/floor.out", temp = dir + "/.floor.out.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    std::string block;
    while (block.size() < kPart)
        block += "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n";
    for (std::size_t left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
        if (n <= 0)
            return 1;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
        return 1;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || ::fsync(dfd) != 0)
        return 1;
    return ::close(dfd) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "merge") {
        const MergeResult r =
            MergeLogs(std::vector<std::string>(argv + 3, argv + argc), argv[2], ',');
        std::fprintf(stderr, "%zu samples read, %zu written\n", r.samplesRead, r.samplesWritten);
        return r.status == MergeResult::Status::Merged ? 0 : 1;
    }
    if (mode == "floor" && argc >= 4)
        return Floor(argv[2], std::stoull(argv[3]),
                     std::vector<std::string>(argv + 4, argv + argc));
    std::fprintf(stderr, "usage: merge_driver merge DIR LOG... | floor DIR BYTES LOG...\n");
    return 2;
}
