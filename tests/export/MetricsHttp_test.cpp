/*
 * Checks the metrics text and the HTTP answers without a socket. Feed puts known fetches, a
 * reading and log counts into a PollerMetrics, whose Text renders them as Prometheus or
 * OpenMetrics. AnswerMetricsRequest is given the bytes received so far and tells whether the head
 * is whole, what to send, how much of the input was used and whether to close. The choice of
 * flavor by the Accept header and the parsing of listen addresses are checked from tables, and
 * promtool judges the Prometheus text.
 */
#include "export/MetricsHttp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "logs/DateText.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/TestFiles.h"

namespace {

// The last name has quotes and Cyrillic letters, so the label needs escaping while its UTF-8 stays
// as it is.
ContestantNames Names() {
    return {"Kordaxi Volimir", "Tarvelko Tolmar", "Kelvadov Orsen", "Zelvarova Ingrit",
            "Порвакин \"Демсар\""};
}

// One fetch of each result, with durations that are not in rising order. Sorted they are 0.0009,
// 0.002, 0.3 and 45.1, so the cumulative buckets 0.001, 0.0025, 0.5 and +Inf hold 1, 2, 3 and 4.
void Feed(PollerMetrics& m) {
    m.FetchDone(FetchResult::Reading, 0.0009);
    m.FetchDone(FetchResult::NoReading, 0.3);
    m.FetchDone(FetchResult::Error, 0.002);
    m.FetchDone(FetchResult::Timeout, 45.1);
    m.Reading(MakeSample(40.7, 27.8, 9.6, 19.8, 2.1,
                         static_cast<double>(DayNumberFromCivil(2026, 12, 24)),
                         TimeValueFromSeconds(19 * 3600 + 52 * 60 + 27)));
    // The first source is the main log and the second the delta log; each gives the waiting lines
    // and then the lost ones. The numbers differ, so a mix-up of either kind would show in the
    // text.
    m.SetLogSources(
        [] {
            return PollerMetrics::LogLines{3, 0};
        },
        [] {
            return PollerMetrics::LogLines{0, 7};
        });
}

// Matches whole lines only, so that a value of 1 is not found in 10. The second test covers a line
// at the very start of the text, which has no line end before it.
bool Holds(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

}  // namespace

TEST(PollerMetrics, PercentsAreAbsentBeforeTheFirstValidReading) {
    PollerMetrics m(Names(), "1.2.3");
    // A fetch that ended without a reading: it must be counted, yet give no percents and no
    // reading time. A zero there would pass for a real result.
    m.FetchDone(FetchResult::NoReading, 0.01);
    const std::string text = m.Text(MetricsFlavor::Prometheus);
    EXPECT_EQ(text.find("kordaxi_percent{"), std::string::npos);
    EXPECT_EQ(text.find("\nkordaxi_last_reading_timestamp_seconds "), std::string::npos);
    EXPECT_TRUE(Holds(text, "kordaxi_fetches_total{result=\"no_reading\"} 1"));
    EXPECT_EQ(text.find("kordaxi_alerts_total"), std::string::npos);  // no alert rules
}

TEST(PollerMetrics, TextHoldsEveryFamilyInBothFlavors) {
    PollerMetrics m(Names(), "1.2.3");
    Feed(m);
    // Naming the rules gives each a line at 0, so lead_change shows up although it has not fired.
    m.SetAlertRules({"lead_change", "gap"});
    m.AlertFired("gap");
    const std::string text = m.Text(MetricsFlavor::Prometheus);
    for (const char* line : {
             "# TYPE kordaxi_percent gauge",
             "kordaxi_percent{contestant=\"Kordaxi Volimir\"} 40.7",
             "kordaxi_percent{contestant=\"Порвакин \\\"Демсар\\\"\"} 2.1",
             "kordaxi_last_reading_timestamp_seconds 1798141947",
             "# TYPE kordaxi_fetches_total counter",
             "kordaxi_fetches_total{result=\"reading\"} 1",
             "kordaxi_fetches_total{result=\"timeout\"} 1",
             "# TYPE kordaxi_fetch_duration_seconds histogram",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.001\"} 1",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.0025\"} 2",
             "kordaxi_fetch_duration_seconds_bucket{le=\"0.5\"} 3",
             "kordaxi_fetch_duration_seconds_bucket{le=\"45.0\"} 3",
             "kordaxi_fetch_duration_seconds_bucket{le=\"+Inf\"} 4",
             "kordaxi_fetch_duration_seconds_count 4",
             "kordaxi_log_waiting_lines{log=\"main\"} 3",
             "kordaxi_log_lost_lines_total{log=\"delta\"} 7",
             "kordaxi_alerts_total{rule=\"gap\"} 1",
             "kordaxi_alerts_total{rule=\"lead_change\"} 0",
             "# TYPE kordaxi_build_info gauge",
             "kordaxi_build_info{version=\"1.2.3\"} 1",
         })
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
    // The end mark belongs to OpenMetrics; the Prometheus text must not have it.
    EXPECT_EQ(text.find("# EOF"), std::string::npos);

    // The same numbers under other headings: OpenMetrics names a counter's family without _total,
    // though its samples keep it, and build_info becomes the family kordaxi_build of type info.
    const std::string om = m.Text(MetricsFlavor::OpenMetrics);
    for (const char* line :
         {"# TYPE kordaxi_fetches counter", "kordaxi_fetches_total{result=\"reading\"} 1",
          "# TYPE kordaxi_log_lost_lines counter", "# TYPE kordaxi_build info",
          "kordaxi_build_info{version=\"1.2.3\"} 1"})
        EXPECT_TRUE(Holds(om, line)) << line << "\n" << om;
    EXPECT_TRUE(om.ends_with("\n# EOF\n"));
}

TEST(PollerMetrics, PromtoolFindsNothingWrongWithTheText) {
    TempDir dir;
    // The text before the first fetch is checked as well, since families without samples must be
    // well formed too.
    for (const bool fed : {false, true}) {
        PollerMetrics m(Names(), "0.1.0");
        if (fed) {
            Feed(m);
            m.SetAlertRules({"gap"});
        }
        WriteFile(dir.file("metrics.prom"), m.Text(MetricsFlavor::Prometheus));
        // The shell is there for the redirection, as promtool reads the text from standard input.
        // The file name is relative, so the program has to run in dir.
        const ProgramRun run =
            RunProgram({"/bin/sh", "-c", "/usr/bin/promtool check metrics < metrics.prom"},
                       dir.path(), dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out + run.err, "");  // not even a lint warning
    }
}

TEST(MetricsHttp, AnswersOnlyGetAndHeadOfMetrics) {
    PollerMetrics m(Names(), "1.2.3");
    Feed(m);
    const std::string body = m.Text(MetricsFlavor::Prometheus);
    struct Case {
        std::string request;
        int status;
        bool close;
        bool body;
    };
    // As long as the whole limit, so a request with anything around it is over.
    const std::string big(kRequestHeadLimit, 'x');
    // A query is ignored, a blank line before the request is skipped and bare line feeds are taken
    // as line ends. HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay,
    // and each refusal closes whatever the client asked for. That spares the server from finding
    // where the body of a refused POST ends.
    const Case cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, false, true},
        {"GET /metrics?x=1 HTTP/1.1\r\n\r\n", 200, false, true},
        {"\r\nGET /metrics HTTP/1.1\nHost: a\n\n", 200, false, true},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", 200, false, false},
        {"GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", 200, true, true},
        {"GET /metrics HTTP/1.0\r\n\r\n", 200, true, true},
        {"GET /metrics HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 200, false, true},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405, true, false},
        {"DELETE /metrics HTTP/1.1\r\n\r\n", 405, true, false},
        {"GET / HTTP/1.1\r\n\r\n", 404, true, false},
        {"GET /metrics/ HTTP/1.1\r\n\r\n", 404, true, false},
        {"GET /metrics\r\n\r\n", 400, true, false},
        {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", 400, true, false},
        {"GET /metrics HTTP/2.0\r\n\r\n", 505, true, false},
        {"GET /" + big + " HTTP/1.1\r\n\r\n", 431, true, false},
        {"GET /metrics HTTP/1.1\r\nX: " + big + "\r\n\r\n", 431, true, false},
        // Too long already, its end not yet come: refused without waiting for more.
        {"GET /metrics HTTP/1.1\r\nX: " + big, 431, true, false},
        {"GET /" + big, 431, true, false},
    };
    for (const Case& c : cases) {
        const MetricsExchange ex = AnswerMetricsRequest(c.request, m);
        const std::string shown = c.request.substr(0, 60);
        // The checks that follow mean something only for a finished exchange, so the test stops
        // here otherwise.
        ASSERT_TRUE(ex.complete) << shown;
        EXPECT_EQ(ex.status, c.status) << shown;
        EXPECT_TRUE(ex.answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << shown;
        EXPECT_EQ(ex.close, c.close) << shown;
        // The flag that makes the server close and the header that tells the client must agree.
        EXPECT_EQ(ex.close, ex.answer.find("\r\nConnection: close\r\n") != std::string::npos);
        // The body follows a GET that succeeded, and neither a HEAD nor a refusal.
        EXPECT_EQ(ex.answer.ends_with("\r\n\r\n" + body), c.body) << shown;
        // The length is that of the metrics text, so HEAD tells it too, although the text is left
        // out.
        const bool lengthTold =
            ex.answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") !=
            std::string::npos;
        EXPECT_EQ(lengthTold, c.status == 200) << shown;
        // A 405 has to name the methods that would work; the other answers leave the header out.
        const bool allowTold = ex.answer.find("\r\nAllow: GET, HEAD\r\n") != std::string::npos;
        EXPECT_EQ(allowTold, c.status == 405) << shown;
    }
}

TEST(MetricsHttp, WaitsForTheWholeHeadAndTakesOneRequestAtATime) {
    PollerMetrics m(Names(), "1.2.3");
    Feed(m);
    // Each part stops short of the blank line, the last one by a single line end, so there is
    // nothing to answer yet.
    for (const char* part :
         {"", "GET /met", "GET /metrics HTTP/1.1\r\n", "GET /metrics HTTP/1.1\r\nHost: a\r\n"})
        EXPECT_FALSE(AnswerMetricsRequest(part, m).complete) << part;
    const std::string two = "GET /metrics HTTP/1.1\r\n\r\nHEAD /metrics HTTP/1.1\r\n\r\n";
    const MetricsExchange first = AnswerMetricsRequest(two, m);
    ASSERT_TRUE(first.complete);
    // The GET has 25 bytes and the HEAD 26. 51 / 2 rounds down to 25, which is just where the
    // first request ends.
    EXPECT_EQ(first.consumed, two.size() / 2);
    // The caller drops the consumed bytes and asks again with the rest, which is how requests sent
    // together are served in turn.
    EXPECT_EQ(AnswerMetricsRequest(std::string_view(two).substr(first.consumed), m).status, 200);
}

TEST(MetricsHttp, AcceptChoosesTheFlavor) {
    PollerMetrics m(Names(), "1.2.3");
    Feed(m);
    struct Case {
        const char* accept;
        MetricsFlavor flavor;
    };
    // OpenMetrics is chosen whenever it is named with a q above 0, even when text/plain has the
    // higher one: 0.2 against the implied 1 in the last row. A q of 0 means not acceptable, and
    // upper and lower case are the same.
    const Case cases[] = {
        {"", MetricsFlavor::Prometheus},
        {"text/plain", MetricsFlavor::Prometheus},
        {"application/openmetrics-text", MetricsFlavor::OpenMetrics},
        // What Prometheus sends.
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
         "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         MetricsFlavor::OpenMetrics},
        {"Application/OpenMetrics-Text; q=0", MetricsFlavor::Prometheus},
        {"text/plain;version=0.0.4, application/openmetrics-text; q=0.2",
         MetricsFlavor::OpenMetrics},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FlavorFor(c.accept), c.flavor) << c.accept;
        // The same choice once more through a whole request, so that the content type and the end
        // mark are seen to follow it.
        const MetricsExchange ex = AnswerMetricsRequest(
            std::string("GET /metrics HTTP/1.1\r\nAccept: ") + c.accept + "\r\n\r\n", m);
        EXPECT_NE(ex.answer.find(std::string("Content-Type: ") + MetricsContentType(c.flavor)),
                  std::string::npos);
        EXPECT_EQ(ex.answer.ends_with("# EOF\n"), c.flavor == MetricsFlavor::OpenMetrics);
    }
}

TEST(MetricsHttp, AddressesAreLoopbackUnlessNamed) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        unsigned port;
    };
    // A bare port means loopback, so serving other machines takes an address written out. Ports
    // run from 1 to 65535. An IPv6 address needs its brackets, as without them the last colon
    // could belong to the address or set off the port.
    const Case cases[] = {
        {"9100", true, "127.0.0.1", 9100},
        {"0.0.0.0:9100", true, "0.0.0.0", 9100},
        {"192.168.1.5:1", true, "192.168.1.5", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"[::]:9100", true, "::", 9100},
        {"0", false, "", 0},
        {"65536", false, "", 0},
        {"::1:9100", false, "", 0},
        {":9100", false, "", 0},
        {"9100x", false, "", 0},
        {"", false, "", 0},
        {"host:", false, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<MetricsAddress> a = ParseMetricsAddress(c.text);
        // Stops at the first wrong verdict; host and port are compared only for rows that parse,
        // so in the others they are fillers.
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (a) {
            EXPECT_EQ(a->host, c.host);
            EXPECT_EQ(a->port, c.port);
        }
    }
}
