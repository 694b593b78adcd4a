// How long a program takes to put its window on the screen, as a user starting it meets it:
//   map_time [--runs N] [--cpus LIST] [--name TITLE] [--exit] -- PROGRAM ARG...
// Each run is a fresh process. The timer listens on the root window of $DISPLAY for the
// mapping of top-level windows (SubstructureNotify) before it starts the program, and stops
// the clock on the first MapNotify of a window of that program titled TITLE (_NET_WM_NAME or
// WM_NAME; without --name, its first window). Then the program gets SIGTERM and is waited for.
// --exit: no window; the clock runs until the program exits (a floor such as wc -l).
// --cpus: the program runs on those CPUs alone ("0,1", "0-3").
// Prints one line: "MEDIAN_MS MIN_MS MAX_MS RUNS PEAK_MIB" (the peak is the median ru_maxrss).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool ParseCpus(const char* text, cpu_set_t& set) {
    CPU_ZERO(&set);
    std::string s(text);
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t end = s.find(',', at);
        if (end == std::string::npos)
            end = s.size();
        const std::string part = s.substr(at, end - at);
        const std::size_t dash = part.find('-');
        const int first = std::atoi(part.c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.c_str() + dash + 1);
        if (first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (int c = first; c <= last; ++c)
            CPU_SET(c, &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr),
        &std::free);
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

struct Run {
    double ms = -1;
    long maxRssKb = 0;
};

// Ends the child: SIGTERM, then SIGKILL when it does not go within ten seconds.
long EndChild(pid_t pid, bool alreadyGone, int status) {
    rusage usage{};
    if (alreadyGone)
        return 0;
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        const pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid)
            return usage.ru_maxrss;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

Run Once(xcb_connection_t* c, const std::vector<xcb_atom_t>& titles, const std::string& name,
         bool untilExit, const cpu_set_t* cpus, char** argv) {
    Run run;
    if (c) {
        // What the last run's windows left in the queue is not this run's.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        while (xcb_generic_event_t* old = xcb_poll_for_event(c))
            std::free(old);
    }
    const double start = NowMs();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        if (cpus)
            sched_setaffinity(0, sizeof(*cpus), cpus);
        execvp(argv[0], argv);
        _exit(127);
    }
    if (untilExit) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.ms = NowMs() - start;
        run.maxRssKb = usage.ru_maxrss;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.ms = -1;
        return run;
    }
    const int fd = xcb_get_file_descriptor(c);
    const double limit = start + 60000;
    bool gone = false;
    int status = 0;
    while (run.ms < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            // Sleeps until the server sends an event; once a second it looks whether the
            // program died before it showed a window.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            if (waitpid(pid, &status, WNOHANG) == pid) {
                gone = true;
                break;
            }
            if (NowMs() > limit)
                break;
            continue;
        }
        const double at = NowMs();
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            bool match = name.empty() && !map->override_redirect;
            for (std::size_t i = 0; !match && i < titles.size(); ++i)
                match = Property(c, map->window, titles[i]) == name;
            if (match)
                run.ms = at - start;
        }
        std::free(event);
    }
    run.maxRssKb = EndChild(pid, gone, status);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string name;
    bool untilExit = false;
    cpu_set_t cpus;
    bool pinned = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (a == "--cpus" && i + 1 < argc)
            pinned = ParseCpus(argv[++i], cpus);
        else if (a == "--exit")
            untilExit = true;
        else
            break;
    }
    if (i >= argc) {
        std::fputs(
            "usage: map_time [--runs N] [--cpus LIST] [--name TITLE] [--exit] -- PROGRAM ARG...\n",
            stderr);
        return 2;
    }
    xcb_connection_t* c = nullptr;
    std::vector<xcb_atom_t> titles;
    if (!untilExit) {
        int screenNumber = 0;
        c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c)) {
            std::fputs("map_time: no X display\n", stderr);
            return 1;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int s = 0; s < screenNumber; ++s)
            xcb_screen_next(&it);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, it.data->root, XCB_CW_EVENT_MASK, &mask);
        titles = {Atom(c, "_NET_WM_NAME"), XCB_ATOM_WM_NAME};
        xcb_flush(c);
    }
    std::vector<double> times;
    std::vector<long> peaks;
    for (int r = 0; r < runs; ++r) {
        const Run run = Once(c, titles, name, untilExit, pinned ? &cpus : nullptr, argv + i);
        if (run.ms < 0) {
            std::fprintf(stderr, "map_time: run %d of %s failed\n", r + 1, argv[i]);
            return 1;
        }
        times.push_back(run.ms);
        peaks.push_back(run.maxRssKb);
    }
    if (c)
        xcb_disconnect(c);
    std::sort(times.begin(), times.end());
    std::sort(peaks.begin(), peaks.end());
    const auto median = [](const auto& v) {
        const std::size_t n = v.size();
        return n % 2 ? static_cast<double>(v[n / 2])
                     : (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2;
    };
    std::printf("%.1f %.1f %.1f %zu %.1f\n", median(times), times.front(), times.back(),
                times.size(), median(peaks) / 1024.0);
    return 0;
}
