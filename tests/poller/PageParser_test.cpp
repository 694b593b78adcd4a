#include "poller/PageParser.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/TextSearch.h"
#include "sample/ContestantName.h"
#include "tests/common/TestFiles.h"

namespace {

const std::string kBlock = "<div class=\"winners-col\" id=\"week-1\">";
const std::string kPct = "\"contest-place orange\">";
const std::string kBar = "orange\" style=\"height: ";

std::string Entry(const std::string& name, const std::string& pct, const std::string& bar) {
    return "<div><span>" + name + "</span><span class=" + kPct + pct + "</span><div class=\"" +
           kBar + bar + "\"></div></div>\n";
}

// A page as the site sends it: headers, filler, the block and five entries with comma decimals.
std::string Page() {
    std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>";
    page += std::string(3000, ' ');
    page += kBlock;
    page += Entry("Kordaxi Volimir", "40,7%", "40px");
    page += Entry("Tarvelko Tolmar", "27,8%", "27px");
    page += Entry("Kelvadov Orsen", "9,6%", "9px");
    page += Entry("Zelvarova Ingrit", "19,8%", "19px");
    page += Entry("Porvakin Demsar", "2,1%", "2px");
    return page;
}

}  // namespace

TEST(PageParser, ReadsAllFivePercentagesWithDecimalComma) {
    const std::string page = Page();
    const double expected[] = {40.7, 27.8, 9.6, 19.8, 2.1};
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(GetPercent(page, ContestantName(i)), expected[i - 1]);
    EXPECT_EQ(GetBarHeight(page, ContestantName(1)), 40);
    EXPECT_EQ(GetBarHeight(page, ContestantName(3)), 9);
}

TEST(PageParser, MissingPiecesGiveTheFailureValues) {
    const std::string page = Page();
    EXPECT_EQ(GetPercent(page, "Nobody Here"), -1);
    EXPECT_EQ(GetBarHeight(page, "Nobody Here"), 0);

    std::string noBlock = page;
    noBlock.replace(noBlock.find(kBlock), kBlock.size(), "<div>");
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(GetPercent(noBlock, ContestantName(i)), -1);
    EXPECT_EQ(GetBarHeight(noBlock, ContestantName(1)), 0);

    const std::string noPercentMarker = kBlock + "Kordaxi Volimir 40,7%";
    EXPECT_EQ(GetPercent(noPercentMarker, "Kordaxi Volimir"), -1);

    const std::string noBarMarker = kBlock + "Kordaxi Volimir" + kPct + "40,7%";
    EXPECT_EQ(GetPercent(noBarMarker, "Kordaxi Volimir"), 40.7);
    EXPECT_EQ(GetBarHeight(noBarMarker, "Kordaxi Volimir"), 0);

    // A truncated marker is no marker.
    const std::string truncated = kBlock.substr(0, 20);
    EXPECT_EQ(GetPercent(truncated, "Kordaxi Volimir"), -1);
    EXPECT_EQ(GetPercent("", "Kordaxi Volimir"), -1);
    EXPECT_EQ(GetBarHeight("", "Kordaxi Volimir"), 0);
}

TEST(PageParser, OnlyTheNameAfterTheBlockMarkerCounts) {
    const std::string page =
        "Kordaxi Volimir" + kPct + "99,9%" + kBlock + "Kordaxi Volimir" + kPct + "12,5%";
    EXPECT_EQ(GetPercent(page, "Kordaxi Volimir"), 12.5);
}

TEST(PageParser, SearchIgnoresLetterCaseLatinAndCyrillic) {
    std::string upper = kBlock;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string page = upper + "KORDAXI volimir" + "\"CONTEST-PLACE Orange\">" + "33,3%";
    EXPECT_EQ(GetPercent(page, "Kordaxi Volimir"), 33.3);

    const std::string lower = To1251("участник Ёлкин");
    const std::string mixed = To1251("УЧАСТНИК ёЛКИН");
    EXPECT_EQ(FindNoCase("xx" + mixed, lower), 2u);
    EXPECT_EQ(FindNoCase(To1251("ЄЇІЎҐЂ"), To1251("єїіўґђ")), 0u);
    // Letters stay distinct from their neighbours in the code page.
    EXPECT_EQ(FindNoCase(To1251("абв"), To1251("АБГ")), std::string_view::npos);

    EXPECT_TRUE(StartsWithNoCase("HTTPS://x", "https://"));
    EXPECT_TRUE(StartsWithNoCase(mixed, lower.substr(0, 8)));
    EXPECT_FALSE(StartsWithNoCase("http:/", "http://"));
    EXPECT_FALSE(StartsWithNoCase("httpx://", "https://"));
    EXPECT_TRUE(StartsWithNoCase("anything", ""));
}

TEST(PageParser, PercentageTextCases) {
    const struct {
        const char* afterMarker;
        double expected;
    } cases[] = {
        {"100%<", 100},
        {"40,7%", 40.7},
        {"5,3%<", 5.3},
        {"0,5%", 0.5},
        {"1,25%", 1.25},
        {" 7,5%", 7.5},
        {"12", 12},
        {"-3,5%", -3.5},
        {"</spa", -1},  // no digit: the layout
                        // moved, the value is
                        // missing
        {"%", -1},
    };
    for (const auto& c : cases) {
        const std::string page = kBlock + "Kordaxi Volimir" + kPct + c.afterMarker + "</span>";
        EXPECT_EQ(GetPercent(page, "Kordaxi Volimir"), c.expected) << c.afterMarker;
    }
    // The text ends three characters after the marker: those three are read.
    EXPECT_EQ(GetPercent(kBlock + "Kordaxi Volimir" + kPct + "4,5", "Kordaxi Volimir"), 4.5);
    // The text ends right at the marker: nothing to read.
    EXPECT_EQ(GetPercent(kBlock + "Kordaxi Volimir" + kPct, "Kordaxi Volimir"), -1);
}

TEST(PageParser, BarHeightReadsTwoCharacters) {
    const struct {
        const char* afterMarker;
        int expected;
    } cases[] = {
        {"123px", 12}, {"40px", 40}, {"5px", 5}, {"px", 0}, {".5", 0}, {"9", 9},
    };
    for (const auto& c : cases) {
        const std::string page = kBlock + "Kordaxi Volimir" + kBar + c.afterMarker;
        EXPECT_EQ(GetBarHeight(page, "Kordaxi Volimir"), c.expected) << c.afterMarker;
    }
}

TEST(PageParser, BinaryAndLargePagesDoNotConfuseTheSearch) {
    std::string binary;
    for (int i = 0; i < 20000; ++i)
        binary.push_back(static_cast<char>((i * 131) & 0xFF));
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(GetPercent(binary, ContestantName(i)), -1);

    std::string big = Page();
    big.insert(big.find(kBlock), std::string(20000, '\0'));
    EXPECT_EQ(GetPercent(big, ContestantName(5)), 2.1);
}

TEST(LeadingNumber, Cases) {
    const struct {
        const char* text;
        double value;
        bool digit;
    } cases[] = {
        {"40.7%", 40.7, true},  {"5.3%<", 5.3, true}, {"</spa", 0, false},   {"", 0, false},
        {" 4 0.7", 40.7, true}, {"\t\n7", 7, true},   {"-1.5x", -1.5, true}, {".5", 0.5, true},
        {"1.2.3", 1.2, true},   {"+8", 8, true},      {"-", 0, false},       {"5-3", 5, true},
    };
    for (const auto& c : cases) {
        const LeadingNumber n = ParseLeadingNumber(c.text);
        EXPECT_EQ(n.value, c.value) << c.text;
        EXPECT_EQ(n.hasDigit, c.digit) << c.text;
    }
}

TEST(PageParser, FormattedLineAndValidity) {
    minime s = MakeSample(40.7, 27.8, 9.6, 19.8, 2.1);
    EXPECT_EQ(FormattedLine(s, '.'), "40.70\t27.80\t9.60\t19.80\t2.10");
    EXPECT_EQ(FormattedLine(s, ','), "40,70\t27,80\t9,60\t19,80\t2,10");
    EXPECT_TRUE(IsValidFormattedLine(FormattedLine(s, ',')));
    s.P4 = -1;
    EXPECT_FALSE(IsValidFormattedLine(FormattedLine(s, ',')));
    s.P4 = 0;
    EXPECT_TRUE(IsValidFormattedLine(FormattedLine(s, ',')));
}

TEST(PageParser, DurationText) {
    EXPECT_EQ(DurationText(1.5, 11266, '.'),
              To1251("Последнее получение длилось:1.50 сек  (11.00 кб.)"));
    EXPECT_EQ(DurationText(0.123, 2048, ','),
              To1251("Последнее получение длилось:0,12 сек  (2,00 кб.)"));
}
