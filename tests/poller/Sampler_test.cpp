#include "poller/Sampler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "chart/SampleHistory.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

const std::string kHeader(HeaderLine());

std::string Page(const char* const pct[5]) {
    std::string page = "HTTP/1.1 200 OK\r\n\r\n<html>";
    page += kBlockMarker;
    const char* names[] = {"Kordaxi Volimir", "Tarvelko Tolmar", "Kelvadov Orsen",
                           "Zelvarova Ingrit", "Porvakin Demsar"};
    for (int i = 0; i < 5; ++i) {
        if (!pct[i])
            continue;
        page += std::string("<b>") + names[i] + "</b><i class=" + std::string(kPercentMarker) +
                pct[i] + "</i>";
    }
    return page;
}

const char* const kStandings[5] = {"40,7%", "27,8%", "9,6%", "19,8%", "2,1%"};

struct Poller {
    TempDir dir;
    FixedClock clock{2007, 9, 28, 1, 30, 0};
    WholeHourGmt gmt{-3, clock};
    std::string mainLog = dir.file(kMainLogName);
    std::string deltaLog = dir.file(kDeltaLogName);
    SampleHistory history{gmt, ',', deltaLog};
    Sampler sampler{gmt, [this](SamplePtr s) { history.IsChanges(std::move(s)); }, ',', mainLog};
};

}  // namespace

TEST(Sampler, ValidPageIsLoggedAndHandedToTheChart) {
    Poller p;
    const Sampler::Outcome o = p.sampler.Take(Page(kStandings));
    ASSERT_TRUE(o.valid);
    EXPECT_TRUE(o.changed);
    EXPECT_EQ(o.sample->P1, 40.7);
    EXPECT_EQ(o.sample->XDATE, 39352);   // GMT date of the local 28.09 01:30
    EXPECT_EQ(o.sample->XTIME, 0.9375);  // 22:30:00
    EXPECT_EQ(p.sampler.PrevSample().get(), o.sample.get());
    ASSERT_EQ(p.history.History().size(), 1u);
    EXPECT_FALSE(p.history.History()[0].IsDX(*o.sample));
    EXPECT_EQ(p.history.History()[0].XTIME, o.sample->XTIME);
    EXPECT_EQ(o.statusText.substr(0, 24), "Kordaxi Volimir\t40,70%\r\n");
    EXPECT_EQ(ReadWholeFile(p.mainLog),
              kHeader + "27.09.2007\t22:30:00\t40,70\t27,80\t9,60\t19,80\t2,10\r\n");
    EXPECT_EQ(ReadWholeFile(p.deltaLog),
              kHeader + "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n");
}

TEST(Sampler, SamePageTwiceLogsTwiceChangesOnce) {
    Poller p;
    p.sampler.Take(Page(kStandings));
    p.clock.Set(2007, 9, 28, 1, 30, 10);
    const Sampler::Outcome second = p.sampler.Take(Page(kStandings));
    EXPECT_TRUE(second.valid);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(p.sampler.PrevSample().get(), second.sample.get());  // replaced all the same
    EXPECT_EQ(p.history.History().size(), 1u);
    EXPECT_EQ(ReadWholeFile(p.mainLog),
              kHeader + "27.09.2007\t22:30:00\t40,70\t27,80\t9,60\t19,80\t2,10\r\n" +
                  "27.09.2007\t22:30:10\t40,70\t27,80\t9,60\t19,80\t2,10\r\n");
    EXPECT_EQ(ReadWholeFile(p.deltaLog),
              kHeader + "27.09.2007\t22:30:00\t40,7\t27,8\t9,6\t19,8\t2,1\r\n");
}

TEST(Sampler, InvalidPagesChangeNothing) {
    const char* const missingOne[5] = {"40,7%", "27,8%", nullptr, "19,8%", "2,1%"};
    const char* const noDigits[5] = {"40,7%", "27,8%", "</sp", "19,8%", "2,1%"};
    const char* const negative[5] = {"40,7%", "-1,0%", "9,6%", "19,8%", "2,1%"};
    for (const std::string& page : {Page(missingOne), Page(noDigits), Page(negative), std::string(),
                                    std::string("garbage\0\xFF", 9)}) {
        Poller p;
        p.sampler.Take(Page(kStandings));
        const std::string mainBefore = ReadWholeFile(p.mainLog);
        const SamplePtr prev = p.sampler.PrevSample();
        const Sampler::Outcome o = p.sampler.Take(page);
        EXPECT_FALSE(o.valid);
        EXPECT_EQ(p.sampler.PrevSample(), prev);
        EXPECT_EQ(p.history.History().size(), 1u);
        EXPECT_EQ(ReadWholeFile(p.mainLog), mainBefore);
    }
    Poller fresh;
    fresh.sampler.Take(Page(missingOne));
    EXPECT_FALSE(fresh.sampler.PrevSample());
    EXPECT_FALSE(std::filesystem::exists(fresh.mainLog));
    EXPECT_FALSE(std::filesystem::exists(fresh.deltaLog));
}

TEST(Sampler, FirstSampleOfAllZerosIsLoggedButNotCharted) {
    Poller p;
    const char* const zeros[5] = {"0%", "0,0%", "0%", "0%", "0%"};
    const Sampler::Outcome o = p.sampler.Take(Page(zeros));
    EXPECT_TRUE(o.valid);
    EXPECT_FALSE(o.changed);
    EXPECT_TRUE(p.history.History().empty());
    EXPECT_EQ(ReadWholeFile(p.mainLog),
              kHeader + "27.09.2007\t22:30:00\t0,00\t0,00\t0,00\t0,00\t0,00\r\n");
    EXPECT_FALSE(std::filesystem::exists(p.deltaLog));
}

TEST(FetchTexts, RequestBytesExactly) {
    EXPECT_EQ(RequestText("contest.example:8080"),
              "GET /final HTTP/1.1\r\n"
              "Accept: */*\r\n"
              "Referer: http://contest.example:8080/final\r\n"
              "Accept -Language: ru\r\n"
              "Accept -Encoding: gzip , deflate\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Avant Browser; "
              ".NET CLR 2.0.50727; .NET CLR 3.0.04506.30)\r\n"
              "Host: contest.example:8080\r\n"
              "Connection: Keep -Alive\r\n"
              "\r\n\r\n\r\n");
}

TEST(FetchTexts, ProgressAndErrorTexts) {
    EXPECT_EQ(ProgressText(1.23456, ','), To1251("Получение ... (1,235)"));
    EXPECT_EQ(ProgressText(0, '.'), To1251("Получение ... (0.000)"));
    EXPECT_EQ(ErrorText("Connection refused"), To1251("Ошибко!, Connection refused"));
}
