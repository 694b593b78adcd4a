#include "support/TextTrim.h"

#include <gtest/gtest.h>

TEST(TextTrim, EachSideLosesOnlyTheBlanksNamed) {
    const struct {
        const char* text;
        const char* blanks;
        const char* left;
        const char* right;
        const char* both;
    } cases[] = {
        {" \tab c\t ", " \t", "ab c\t ", " \tab c", "ab c"},
        {"\t a \r", " \t", "a \r", "\t a \r", "a \r"},
        {"\t a \r", " \t\r", "a \r", "\t a", "a"},
        {" \t a", " ", "\t a", " \t a", "\t a"},
        {"", " \t", "", "", ""},
        {" \t \t", " \t", "", "", ""},
        {"abc", " \t", "abc", "abc", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimLeft(c.text, c.blanks), c.left) << c.text;
        EXPECT_EQ(TrimRight(c.text, c.blanks), c.right) << c.text;
        EXPECT_EQ(Trim(c.text, c.blanks), c.both) << c.text;
    }
    EXPECT_EQ(Trim(" \tx\t "), "x");
}
