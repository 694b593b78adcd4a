#include "platform/Priority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

int NiceOf(PriorityLevel level) {
    switch (level) {
        case PriorityLevel::Idle:
            return 19;
        case PriorityLevel::BelowNormal:
            return 10;
        case PriorityLevel::Normal:
            return 0;
        case PriorityLevel::Highest:
            return -10;
    }
    return 0;
}

// On Linux the nice value belongs to each thread; PRIO_PROCESS with a thread id sets that one.
void SystemPriority::SetThreadPriority(PriorityLevel level) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), NiceOf(level));
}

void SystemPriority::SetProcessPriority(PriorityLevel level) {
    // Threads made later inherit the value of the thread that makes them.
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        ::setpriority(PRIO_PROCESS, 0, NiceOf(level));
        return;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid <= 0)
            continue;
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(level));
    }
    ::closedir(tasks);
}
