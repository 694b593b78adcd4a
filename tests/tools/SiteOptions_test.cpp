/*
 * Checks how command-line words and mode queries turn into server options. Accepted input is
 * compared through the one-line text that Describe makes of a Behaviour, so the parsers and that
 * text are pinned together. ParseCommandLine returns an optional and explains a refusal in its
 * string argument, while ApplyModeQuery edits an existing Behaviour in place. The query cases
 * therefore begin with settings already made, to show which of them survive.
 */
#include "tools/contest_site/SiteOptions.h"

#include <gtest/gtest.h>

namespace {

// An argument list that must be accepted, with no program name in front, and the text its
// behaviour must give.
struct GoodLine {
    std::vector<std::string> args;
    std::string described;
};

TEST(ParseCommandLine, TakesTheOptions) {
    // Describe uses its own order, not that of the words: --trickle before --slow still gives the
    // delay first. A short limit of 0 is a real limit and differs from having none.
    const GoodLine cases[] = {
        {{}, "standings"},
        {{"--slow", "300"}, "standings; slow 300 ms"},
        {{"--trickle", "1000", "--slow", "5"}, "standings; slow 5 ms; pieces of 1000 bytes"},
        {{"--short", "3000"}, "standings; short after 3000 bytes"},
        {{"--short", "0"}, "standings; short after 0 bytes"},
        {{"--reset-after", "2000"}, "standings; reset after 2000 bytes"},
        {{"--no-answer"}, "no answer"},
        {{"--garbage", "--slow", "10"}, "garbage; slow 10 ms"},
        {{"--no-markers"}, "page without markers"},
        {{"--big-headers", "65536"}, "standings; headers of 65536 bytes"},
        {{"--no-markers", "--big-page", "1048576"}, "page without markers; page of 1048576 bytes"},
        {{"--strict", "--chunked", "17", "--gzip"},
         "standings; strict; chunks of 17 bytes; gzip when asked"},
        {{"--redirect", "https://127.0.0.1:8443/final"},
         "standings; first redirected to https://127.0.0.1:8443/final"},
        {{"--redirect-all", "/final"}, "standings; always redirected to /final"},
        {{"--page-bytes", "8000", "--status", "404"},
         "standings; page cut to 8000 bytes; status 404"},
    };
    for (const GoodLine& c : cases) {
        std::string error;
        const auto options = ParseCommandLine(c.args, error);
        // Has to stop the test on failure, since the next line reads through the optional.
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(Describe(options->behaviour), c.described);
    }
    std::string error;
    // The seed is 2^64 - 1, the largest a 64-bit unsigned number holds; reading it through a
    // signed type would fail here.
    const auto options = ParseCommandLine(
        {"--port", "8080", "--seed", "18446744073709551615", "--log", "site.log", "--stall-accept"},
        error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->port, 8080);
    EXPECT_EQ(options->seed, 18446744073709551615ull);
    EXPECT_EQ(options->logFile, "site.log");
    EXPECT_TRUE(options->stallAccept);
    EXPECT_FALSE(options->help);
    EXPECT_FALSE(options->version);
    EXPECT_TRUE(options->tlsCertificate.empty());
    EXPECT_TRUE(ParseCommandLine({"--help"}, error)->help);
    EXPECT_TRUE(ParseCommandLine({"--version"}, error)->version);
    // --tls takes two words, the certificate and then the key, and parsing goes on at the word
    // after them.
    const auto tls = ParseCommandLine({"--tls", "site.pem", "site.key", "--short", "10"}, error);
    ASSERT_TRUE(tls) << error;
    EXPECT_EQ(tls->tlsCertificate, "site.pem");
    EXPECT_EQ(tls->tlsKey, "site.key");
    EXPECT_EQ(Describe(tls->behaviour), "standings; short after 10 bytes");
}

TEST(ParseCommandLine, RefusesWhatItCannotDo) {
    // Numbers are tried just past their range (port 65536, status 99 and 600), with a sign, with
    // trailing letters and as 1e6. --short and --reset-after exclude each other here, and a flag
    // without a value refuses one glued on with an equals sign.
    const std::vector<std::string> bad[] = {
        {"--port", "65536"},
        {"--port", "-1"},
        {"--port"},
        {"--slow", "abc"},
        {"--slow", "3600001"},
        {"--trickle", "0"},
        {"--short", "12x"},
        {"--short", "1", "--reset-after", "2"},
        {"--bogus"},
        {"port"},
        {"--no-answer=1"},
        {"--log", ""},
        {"--seed", "-3"},
        {"--big-headers"},
        {"--big-page", "1e6"},
        {"--tls"},
        {"--tls", "site.pem"},
        {"--tls", "", "site.key"},
        {"--tls", "site.pem", ""},
        {"--version=1"},
        {"--chunked", "0"},
        {"--redirect"},
        {"--redirect", ""},
        {"--status", "99"},
        {"--status", "600"},
        {"--gzip=1"},
    };
    for (const auto& args : bad) {
        std::string error;
        // args[0] labels the failure, so every list above needs at least one word.
        EXPECT_FALSE(ParseCommandLine(args, error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(ApplyModeQuery, SwitchesInOrder) {
    struct Case {
        std::string query;
        std::string described;
    };
    // Items act from left to right, and normal clears whatever came before it, a fixed table
    // included. Of short and reset-after the later one wins, unlike on the command line. The value
    // 0 turns slow or big-page off, empty items are skipped, and fixed counts in tenths: 407 shows
    // as 40,7.
    const Case cases[] = {
        {"", "garbage; slow 100 ms"},
        {"normal", "standings"},
        {"normal&short=1000", "standings; short after 1000 bytes"},
        {"short=1000&reset-after=5", "garbage; slow 100 ms; reset after 5 bytes"},
        {"no-answer", "no answer"},
        {"standings&slow=0", "standings"},
        {"no-markers&trickle=10&&", "page without markers; slow 100 ms; pieces of 10 bytes"},
        {"normal&big-page=1048576&big-headers=65536",
         "standings; headers of 65536 bytes; page of 1048576 bytes"},
        {"big-page=5&big-page=0", "garbage; slow 100 ms"},
        {"normal&fixed=407,278,96,198,21", "standings; fixed at 40,7 27,8 9,6 19,8 2,1"},
        {"fixed=1,2,3,4,5&normal", "standings"},
    };
    for (const Case& c : cases) {
        Behaviour b;
        b.answer = AnswerKind::Garbage;
        b.slowMs = 100;
        std::string error;
        EXPECT_TRUE(ApplyModeQuery(c.query, b, error)) << c.query << ": " << error;
        EXPECT_EQ(Describe(b), c.described) << c.query;
    }
}

TEST(ApplyModeQuery, AnErrorChangesNothing) {
    // Some queries start with a valid normal, yet the delay of 100 ms must survive, so nothing may
    // be applied before the whole query has been accepted. A fixed table needs exactly five
    // numbers, and 1001 tenths is already too much.
    for (const char* query : {"normal&bogus", "slow", "slow=", "short=x", "garbage=1",
                              "normal&trickle=0", "big-headers", "tls", "fixed=1,2,3,4",
                              "fixed=1,2,3,4,5,6", "fixed=1,2,3,4,1001", "fixed=1,,3,4,5"}) {
        Behaviour b;
        b.slowMs = 100;
        std::string error;
        EXPECT_FALSE(ApplyModeQuery(query, b, error)) << query;
        EXPECT_FALSE(error.empty()) << query;
        EXPECT_EQ(Describe(b), "standings; slow 100 ms") << query;
    }
}

}  // namespace
