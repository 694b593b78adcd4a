// Samples appended to the main log on a small disk that fills up while they arrive and is freed
// again a moment later; afterwards every line is counted. Done twice, on a fresh disk each time:
// the poller's appender, and the plain append the poller once used (header when the file is
// missing, then the line, each written once with failures passed over).
//   build/bench/full_disk [SAMPLES]        (3000 when not given; needs the right to mount)
// Prints, for each, the samples sent, the samples a reader of the log gets, the lines lost, the
// broken lines and the lines the appender said it gave up. Exit status 0 when the appender lost
// no line, 1 when it did, 77 when no tmpfs can be mounted.

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "logs/FileFunc.h"
#include "logs/LogAppender.h"
#include "logs/LogFileReader.h"
#include "logs/LogLine.h"

namespace fs = std::filesystem;

namespace {

struct Count {
    long sent = 0;
    std::size_t read = 0;    // samples a reader of the log gets
    long broken = 0;         // lines that are no sample (glued, cut)
    bool readsToEnd = true;  // the reader did not stop at an unreadable line
    std::size_t toldLost = 0;
};

std::string Line(long i) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "27.09.2007\t%02ld:%02ld:%02ld\t%ld,5\t27,8\t9,6\t19,8\t2,1\r\n", i / 3600 % 24,
                  i / 60 % 60, i % 60, i);
    return line;
}

// Fills the disk a while after the start, keeps it full, then frees it.
void Filler(const std::string& path, const std::atomic<long>& sent, long fillAt, long freeAt) {
    while (sent < fillAt)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fputc('x', f) != EOF) {
        }
        std::fclose(f);
    }
    while (sent < freeAt)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    fs::remove(path);
}

Count Run(const std::string& mnt, long samples, bool appender) {
    const std::string log = mnt + "/" + kMainLogName;
    std::atomic<long> sent{0};
    std::thread filler(Filler, mnt + "/filler", std::cref(sent), samples / 5, samples * 3 / 5);
    Count count;
    {
        LogAppender writer(log);
        for (long i = 0; i < samples; ++i) {
            if (appender) {
                writer.Append(Line(i));
            } else {
                if (!FileExists(log))
                    AppendTextToFile(log, HeaderLine());
                AppendTextToFile(log, Line(i));
            }
            sent = i + 1;
            // A poller appends once a second at most; here a sample every half millisecond
            // keeps the run short and still lets the filler act between samples.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        filler.join();
        writer.Finish(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        count.toldLost = writer.CurrentState().dropped;
    }
    count.sent = samples;
    LogBlocks blocks;
    ReadLogFileBlocks(log, 1, blocks);
    count.read = blocks.result.samples;
    count.readsToEnd = blocks.result.complete;
    const std::string text = ReadFileText(log);
    long lines = -1;  // the header
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    count.broken = lines - static_cast<long>(count.read);
    if (!text.empty() && text.compare(text.size() - 2, 2, "\r\n") != 0)
        ++count.broken;
    fs::remove(log);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const long samples = argc > 1 ? std::atol(argv[1]) : 3000;
    if (argc > 2 || samples < 10) {
        std::fprintf(stderr, "usage: full_disk [SAMPLES]\n");
        return 2;
    }
    char tmpl[] = "/tmp/kordaxi-full-disk-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 2;
    const std::string mnt = tmpl;
    int status = 0;
    std::printf("%-22s %8s %8s %8s %8s %10s %8s\n", "writer", "sent", "read", "lost", "broken",
                "told lost", "loads");
    for (const bool appender : {false, true}) {
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
            std::fprintf(stderr, "full_disk: cannot mount a tmpfs: %s\n", std::strerror(errno));
            fs::remove(mnt);
            return 77;
        }
        const Count c = Run(mnt, samples, appender);
        ::umount2(mnt.c_str(), MNT_DETACH);
        const long lost = c.sent - static_cast<long>(c.read);
        std::printf("%-22s %8ld %8zu %8ld %8ld %10zu %8s\n",
                    appender ? "LogAppender" : "plain append (before)", c.sent, c.read, lost,
                    c.broken, c.toldLost, c.readsToEnd ? "whole" : "stops");
        if (appender && (lost != 0 || c.broken != 0))
            status = 1;
    }
    fs::remove(mnt);
    return status;
}
