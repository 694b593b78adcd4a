// The real Confluo program: started in an empty folder, closed by the system's request.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/StartAndClose.h"
#include "tests/common/TestFiles.h"

TEST(Confluo, StartsInAnEmptyFolderAndClosesInOrderOnSigterm) {
    TempDir dir;
    const std::string work = dir.file("work");
    std::filesystem::create_directory(work);

    const CloseOutcome outcome = StartAndClose(CONFLUO_BINARY, work, dir.path());

    ASSERT_TRUE(outcome.ended) << outcome.output;
    EXPECT_EQ(outcome.killedBy, 0) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // Starting and closing writes nothing into the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(work));
}
