// Both programs on a desktop that lacks what they would use: no xdg-open anywhere on PATH, and
// no font that fontconfig knows of. Each still starts, and closes in order when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/StartAndClose.h"
#include "tests/common/TestFiles.h"

namespace {

struct Case {
    const char* name;
    const char* program;
    bool opener;  // false: nothing on PATH
    bool fonts;   // false: a fontconfig setup with an empty font folder
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BareDesktop : public ::testing::TestWithParam<Case> {};

TEST_P(BareDesktop, StartsAndClosesInOrder) {
    const Case& lack = GetParam();
    TempDir dir;
    const std::string work = dir.file("work");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(dir.file("no-fonts"));
    std::filesystem::create_directories(dir.file("empty-bin"));
    std::vector<std::string> env = {"KORDAXI_HOST=127.0.0.1:9"};
    if (!lack.opener)
        env.push_back("PATH=" + dir.file("empty-bin"));
    if (!lack.fonts) {
        WriteFile(dir.file("fonts.conf"),
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                  "<fontconfig><dir>" +
                      dir.file("no-fonts") + "</dir><cachedir>" + dir.file("font-cache") +
                      "</cachedir></fontconfig>\n");
        env.push_back("FONTCONFIG_FILE=" + dir.file("fonts.conf"));
    }
    const CloseOutcome outcome = StartAndClose(lack.program, work, dir.path(), env);
    ASSERT_TRUE(outcome.ended) << outcome.output;
    EXPECT_EQ(outcome.killedBy, 0) << outcome.output;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BareDesktop,
    ::testing::Values(Case{"KordaxiWithoutOpener", KORDAXI_BINARY, false, true},
                      Case{"KordaxiWithoutFonts", KORDAXI_BINARY, true, false},
                      Case{"KordaxiWithoutEither", KORDAXI_BINARY, false, false},
                      Case{"ConfluoWithoutOpener", CONFLUO_BINARY, false, true},
                      Case{"ConfluoWithoutFonts", CONFLUO_BINARY, true, false},
                      Case{"ConfluoWithoutEither", CONFLUO_BINARY, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
