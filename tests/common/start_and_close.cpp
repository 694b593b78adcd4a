// start_and_close PROGRAM [NAME=VALUE...]: starts an installed program of this system in a
// fresh empty folder, asks it to close with SIGTERM, and succeeds when it closed in order.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "tests/common/StartAndClose.h"

// Returns 0 for an orderly close, 1 when the program did not close so, and 2 when it could not be
// started for want of an argument or a folder.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: start_and_close PROGRAM [NAME=VALUE...]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::string scratch = (fs::temp_directory_path() / "kordaxi-start-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    // A folder of its own below scratch, so the listing at the end does not show the home and
    // configuration folders made beside it.
    const std::string work = scratch + "/work";
    fs::create_directories(work);

    const CloseOutcome outcome =
        StartAndClose(argv[1], work, scratch, std::vector<std::string>(argv + 2, argv + argc));

    // The order of the tests matters: exitCode means something only once the program has ended,
    // and not by a signal.
    int rc = 0;
    if (!outcome.ended) {
        std::fprintf(stderr, "%s: did not close within the bound\n", argv[1]);
        rc = 1;
    } else if (outcome.killedBy != 0) {
        std::fprintf(stderr, "%s: ended by signal %d\n", argv[1], outcome.killedBy);
        rc = 1;
    } else if (outcome.exitCode != 0) {
        std::fprintf(stderr, "%s: exit code %d\n", argv[1], outcome.exitCode);
        rc = 1;
    } else {
        std::printf("%s: started and closed in order\n", argv[1]);
        for (const auto& entry : fs::directory_iterator(work))
            std::printf("  left in its folder: %s\n", entry.path().filename().c_str());
    }
    if (rc != 0)
        std::fprintf(stderr, "its output:\n%s\n", outcome.output.c_str());
    std::error_code ec;
    // The error code overload keeps a failed cleanup from throwing and so changing the result.
    fs::remove_all(scratch, ec);
    return rc;
}
