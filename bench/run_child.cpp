// Runs one program as a fresh process and tells its wall time and peak memory:
//   run_child STATFILE OUTFILE PROGRAM ARG...
// PROGRAM's output goes to OUTFILE, its errors to /dev/null; STATFILE gets
// "MILLISECONDS MAXRSS_KB EXIT_STATUS". A child's ru_maxrss starts from the memory of the
// process that spawned it, so compare_bench, which holds hundreds of megabytes, starts this
// small program in between; it uses the C library only, to stay small.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) {
        fputs("usage: run_child STATFILE OUTFILE PROGRAM ARG...\n", stderr);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    int status = -1;
    rusage usage{};
    if (posix_spawnp(&pid, argv[3], &actions, nullptr, argv + 3, environ) == 0)
        wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    FILE* stat = fopen(argv[1], "w");
    if (!stat)
        return 1;
    fprintf(stat, "%.4f %ld %d\n", ms, usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status)
                              : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    return fclose(stat) == 0 ? 0 : 1;
}
