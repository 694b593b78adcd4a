// The responder's limits against clients that pipeline without reading, trickle, or hold
// places, on real sockets on loopback, with the responder's clock moved by the test.
#include "serve/HttpResponder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/QtWait.h"
#include "tests/doubles/ManualMonotonicClock.h"

namespace {

const std::string kRequest = "GET / HTTP/1.1\r\nHost: t\r\n\r\n";

struct Served {
    ManualMonotonicClock clock{1000};
    HttpLimits limits;
    std::unique_ptr<HttpResponder> responder;

    static const std::string& Body() {
        static const std::string body(16 * 1024, 'x');
        return body;
    }
    explicit Served(HttpLimits l = {}) : limits(l) {
        responder = std::make_unique<HttpResponder>(
            [](std::string_view received, std::size_t limit) {
                const HttpRequestHead head = ReadRequestHead(received, limit);
                if (head.state == HttpRequestHead::State::Incomplete)
                    return HttpExchange{};
                if (head.state == HttpRequestHead::State::Refused)
                    return HttpRefusal(head.refusal, head.consumed);
                return HttpOk(head, "text/plain", Body());
            },
            limits, clock);
        QString error;
        EXPECT_TRUE(responder->Listen("127.0.0.1", 0, error)) << error.toStdString();
    }
    // The clock's seconds since the fixture began, and a sweep at that moment.
    void At(double seconds) {
        clock.Set(1000 + seconds);
        responder->Sweep();
    }
};

// A client on a plain socket that never blocks: the responder runs on this same thread.
class Client {
  public:
    explicit Client(quint16 port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Loopback connects at once, into the listen queue, whether accepted yet or not.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return connected_; }
    // What the kernel takes now.
    std::size_t Send(std::string_view bytes) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0)
            sent_ += static_cast<std::size_t>(n);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    std::size_t Sent() const { return sent_; }
    // Takes up to limit bytes of what has come; whether the server has closed.
    bool Read(std::size_t limit = SIZE_MAX) {
        char buf[8192];
        while (limit > 0) {
            const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, limit), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
            if (n < 0)
                return false;
            got_.append(buf, static_cast<std::size_t>(n));
            limit -= static_cast<std::size_t>(n);
        }
        return false;
    }
    bool Closed() { return Read(); }
    bool Answered() {
        Read();
        return got_.starts_with("HTTP/1.1 200 OK\r\n") &&
               got_.ends_with("\r\n\r\n" + Served::Body());
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::size_t sent_ = 0;
    std::string got_;
};

}  // namespace

TEST(HttpResponder, AnswersNotReadStopTheReadingAndCloseTheClientWhenNothingDrainsFor10s) {
    Served s;
    Client c(s.responder->Port(), 16 * 1024);
    ASSERT_TRUE(c.Connected());
    std::string pipelined;
    for (int i = 0; i < 64; ++i)
        pipelined += kRequest;
    // The backlog, an answer more, and what was read ahead.
    const std::size_t answer = kRequest.size() + Served::Body().size() + 100;
    const std::size_t bound =
        s.limits.unwrittenLimit + answer + 16 * 1024 + s.limits.requestHeadLimit;
    // The client pipelines for as long as anything takes its requests.
    while (WaitFor([&] { return c.Send(pipelined) > 0; }, 500)) {
        ASSERT_LE(s.responder->Held(), bound);
        ASSERT_LT(c.Sent(), 64u << 20) << "the requests were read on";
    }
    EXPECT_GT(s.responder->Held(), s.limits.unwrittenLimit);
    EXPECT_LE(s.responder->Held(), bound);

    s.At(9.9);
    EXPECT_EQ(s.responder->Connections(), 1);
    // Some drains: the time counts again from there.
    const std::size_t held = s.responder->Held();
    ASSERT_FALSE(c.Read(256 * 1024));
    EXPECT_TRUE(WaitFor([&] { return s.responder->Held() != held; }));
    s.At(19.8);
    EXPECT_EQ(s.responder->Connections(), 1);
    s.At(20.0);
    EXPECT_EQ(s.responder->Connections(), 0);
    EXPECT_EQ(s.responder->Held(), 0u);
    EXPECT_TRUE(WaitFor([&] { return c.Closed(); }));
}

TEST(HttpResponder, ARequestHasItsTimeFromItsFirstByteWhateverComesAfter) {
    struct Step {
        double at;  // seconds after the connection was opened
        std::string send;
        bool open;  // after the step, at that moment
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string whole = kRequest;
    const Case cases[] = {
        {"silent", {{9.9, "", true}, {10.0, "", false}}},
        {"a byte now and then, from the first",
         {{5, "G", true}, {9, "E", true}, {13, "T", true}, {14.9, " ", true}, {15.0, "", false}}},
        {"header lines that keep coming",
         {{0.5, "GET / HTTP/1.1\r\n", true},
          {5, "X-A: 1\r\n", true},
          {10.4, "X-B: 2\r\n", true},
          {10.5, "", false}}},
        {"the rest of a pipelined request counts from its arrival",
         {{1, whole + "GET", true}, {10.9, "", true}, {11.0, "", false}}},
        {"a kept connection asking every 6 s, then quiet",
         {{6, whole, true},
          {12, whole, true},
          {18, whole, true},
          {27.9, "", true},
          {28.0, "", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Served s;
        s.At(0);
        Client client(s.responder->Port());
        ASSERT_TRUE(WaitFor([&] { return s.responder->Connections() == 1; }));
        for (const Step& step : c.steps) {
            s.clock.Set(1000 + step.at);
            if (!step.send.empty()) {
                ASSERT_EQ(client.Send(step.send), step.send.size());
                ASSERT_TRUE(WaitFor([&] { return s.responder->BytesRead() == client.Sent(); }));
                if (step.send.find("\r\n\r\n") != std::string::npos) {
                    ASSERT_TRUE(WaitFor([&] { return client.Answered(); }));
                }
            }
            s.At(step.at);
            EXPECT_EQ(s.responder->Connections(), step.open ? 1 : 0) << "at " << step.at;
        }
    }
}

TEST(HttpResponder, ANewConnectionTakesThePlaceOfTheOldestThatSentNoWholeRequest) {
    HttpLimits limits;
    limits.maxConnections = 3;
    Served s(limits);
    s.At(0);
    const quint16 port = s.responder->Port();
    Client a(port);
    a.Send(kRequest);
    ASSERT_TRUE(WaitFor([&] { return a.Answered(); }));
    Client b(port), c(port);
    b.Send("GET");
    c.Send("GET");
    ASSERT_TRUE(WaitFor([&] { return s.responder->BytesRead() == kRequest.size() + 6; }));

    // Every place taken: the newcomer takes the trickler's that came first, not the kept one's.
    Client d(port);
    d.Send(kRequest);
    EXPECT_TRUE(WaitFor([&] { return d.Answered(); }));
    EXPECT_TRUE(WaitFor([&] { return b.Closed(); }));
    // One that has sent nothing yet may take a place too, and keeps it a moment.
    Client e(port);
    EXPECT_TRUE(WaitFor([&] { return c.Closed(); }));
    Client f(port);
    f.Send(kRequest);
    EXPECT_FALSE(WaitFor([&] { return f.Answered(); }, 300));
    s.At(1.9);
    EXPECT_FALSE(WaitFor([&] { return f.Answered(); }, 300));
    s.At(2.0);
    EXPECT_TRUE(WaitFor([&] { return f.Answered(); }));
    EXPECT_TRUE(WaitFor([&] { return e.Closed(); }));

    // Every place held by a connection that has sent a whole request: the next one waits for a
    // place to free.
    Client g(port);
    g.Send(kRequest);
    EXPECT_FALSE(WaitFor([&] { return g.Answered(); }, 300));
    EXPECT_FALSE(a.Closed());
    EXPECT_FALSE(d.Closed());
    EXPECT_FALSE(f.Closed());
    s.At(10.5);  // a and d have been quiet for 10 s since their answers, f not yet
    EXPECT_TRUE(WaitFor([&] { return g.Answered(); }));
    EXPECT_EQ(s.responder->PeakConnections(), 3);
}
