/*
 * Checks the reading of a request head from received bytes and the text of the answers built from
 * it. A table of inputs gives the expected state, the bytes used up and the parsed fields, and a
 * head read this way is then passed on to build an answer. Refusals are built from a status code
 * and a byte count alone.
 */
#include "serve/HttpRequest.h"

#include <gtest/gtest.h>

#include <string>

TEST(HttpRequest, ReadsTheHeadOfOneRequestAtATime) {
    using State = HttpRequestHead::State;
    struct Case {
        std::string received;
        State state;
        std::size_t consumed;  // of a whole or refused head
        // Stays 0 unless the state is Refused.
        int refusal;
        const char* target;
        const char* query;
        bool keepAlive;
    };
    // Only the first request may be taken: its head is 34 bytes, so consumed must point at the
    // second GET.
    const std::string two = "GET /a?b=1&c HTTP/1.1\r\nHost: x\r\n\r\nGET /next HTTP/1.1\r\n\r\n";
    // Fills the limit by itself, so a head containing it is too long whether or not its end has
    // come.
    const std::string big(kRequestHeadLimit, 'x');
    const Case cases[] = {
        {"", State::Incomplete, 0, 0, "", "", true},
        {"GET / HTTP/1.1\r\nHost: x\r\n", State::Incomplete, 0, 0, "", "", true},
        {two, State::Whole, two.find("GET /next"), 0, "/a", "b=1&c", true},
        {"\r\n\nHEAD /m HTTP/1.0\n\n", State::Whole, 21, 0, "/m", "", false},
        {"GET /m HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", State::Whole, 43, 0, "/m", "", true},
        {"GET /m HTTP/1.1\r\nConnection: Close\r\n\r\n", State::Whole, 38, 0, "/m", "", false},
        {"PUT /m HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", State::Whole, 38, 0, "/m", "", false},
        {"GET /m\r\n\r\n", State::Refused, 10, 400, "", "", true},
        {"GET /m HTTP/1.1\r\n bad: fold\r\n\r\n", State::Refused, 31, 400, "", "", true},
        {"GET /m HTTP/3\r\n\r\n", State::Refused, 17, 505, "", "", true},
        {"GET /" + big, State::Refused, big.size() + 5, 431, "", "", true},
        {"GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", State::Refused, big.size() + 23, 431, "", "",
         true},
    };
    for (const Case& c : cases) {
        // Cut short so that a failure on an oversized head does not print all of it.
        const std::string shown = c.received.substr(0, 40);
        const HttpRequestHead head = ReadRequestHead(c.received);
        ASSERT_EQ(head.state, c.state) << shown;
        EXPECT_EQ(head.refusal, c.refusal) << shown;
        // An incomplete head has used up nothing to compare; the remaining columns are fillers in
        // those rows.
        if (c.state == State::Incomplete)
            continue;
        EXPECT_EQ(head.consumed, c.consumed) << shown;
        // Refused rows stop at consumed, which in each of them is the whole input.
        if (c.state == State::Whole) {
            EXPECT_EQ(head.request.target, c.target) << shown;
            EXPECT_EQ(head.request.query, c.query) << shown;
            EXPECT_EQ(head.request.keepAlive, c.keepAlive) << shown;
        }
    }
    const HttpRequestHead head = ReadRequestHead(two);
    EXPECT_EQ(head.request.method, "GET");
    // Sent as Host and found as host: names match whatever their case, and an absent one gives an
    // empty value.
    EXPECT_EQ(head.request.Header("host"), "x");
    EXPECT_EQ(head.request.Header("Accept"), "");
}

TEST(HttpRequest, AnswersSayTheirLengthAndWhetherTheConnectionEnds) {
    const HttpRequestHead get = ReadRequestHead("GET / HTTP/1.1\r\n\r\n");
    const HttpRequestHead head = ReadRequestHead("HEAD / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(HttpOk(get, "text/plain", "hello").answer,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    // HTTP/1.0 without keep-alive ends the connection. A HEAD answer still states the length 5 but
    // carries no body.
    const HttpExchange ended = HttpOk(head, "text/plain", "hello");
    EXPECT_TRUE(ended.close);
    EXPECT_EQ(ended.answer,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: "
              "close\r\n\r\n");
    // The extra header line brings its own line end and goes in right after the status line. The
    // body is the reason phrase and a newline, 18 + 1 = 19 bytes.
    const HttpExchange refused = HttpRefusal(405, 7, "Allow: GET\r\n");
    EXPECT_TRUE(refused.close);
    EXPECT_EQ(refused.consumed, 7u);
    EXPECT_EQ(refused.answer,
              "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Type: text/plain; "
              "charset=utf-8\r\nContent-Length: 19\r\nConnection: close\r\n\r\nMethod Not "
              "Allowed\n");
}
