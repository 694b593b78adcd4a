#include "tools/contest_site/ContestSite.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>

#include "support/TextTrim.h"
#include "tools/contest_site/SitePages.h"
#include "tools/contest_site/TlsLayer.h"

namespace {

using namespace std::chrono_literals;

// More than any HTTP client sends for a GET; a longer head is refused, not stored.
constexpr std::size_t kMaxRequestHead = 16384;
// At this number the listening socket is no longer watched, and further clients wait in the
// kernel's queue until a place is free.
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kGarbageBytes = 16384;
constexpr std::string_view kPagePath = "/final";
// For the TLS handshake and the request head after it alike.
constexpr auto kRequestTimeLimit = 60s;
// How long the peer may take to close its side once ours is shut down.
constexpr auto kDrainTimeLimit = 10s;
// A client that takes none of the answer for this long is given up.
constexpr auto kSendStallLimit = 60s;
// A reset waits until the peer has acknowledged what was sent, or this long.
constexpr auto kResetWaitLimit = 2s;
// Acknowledgement by the peer raises no poll event, so the send queue is looked at this often
// instead.
constexpr auto kResetCheckEvery = 5ms;

// Listen writes the chosen seed to the log, so a run that started from a random one can be
// repeated by giving it.
std::uint64_t ChooseSeed(const std::optional<std::uint64_t>& seed) {
    if (seed)
        return *seed;
    std::random_device device;
    // The first draw is widened before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    return (std::uint64_t{device()} << 32) ^ device();
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// A request line fit for the log: no control bytes, not endless.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative
        // and count as control bytes.
        out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    if (text.size() > 200)
        out += "...";
    return out;
}

// The position just past the first empty line, or npos while the head is incomplete. "GET /
// HTTP/1.1" followed by two CRLF pairs has the match at 14 and gives 18; with two bare LFs it
// gives 16.
std::size_t HeadEnd(const std::string& data) {
    const std::size_t crlf = data.find("\r\n\r\n");
    const std::size_t lf = data.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    // With both kinds present the earlier one ends the head, since the other may belong to bytes
    // sent after it.
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

// A request line starts with a method, a token; a byte that cannot be in one before the first
// space (a TLS handshake sent to the plain port starts with 0x16) is no HTTP at all and is
// refused at once instead of waiting for a head that never comes.
bool MayStartHttp(std::string_view data) {
    for (const char c : data) {
        // A first word that ends is enough here. "hello" and a line end pass this test and are
        // refused later as a bad request line.
        if (c == ' ' || c == '\r' || c == '\n')
            return true;
        const auto u = static_cast<unsigned char>(c);
        const bool token = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                           (u >= 'a' && u <= 'z') ||
                           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!token)
            return false;
    }
    // No space yet and nothing wrong so far: the word may still be arriving, so the caller goes on
    // reading.
    return true;
}

// The head's header lines, after the request line, up to the empty line.
std::vector<std::string_view> HeaderLines(std::string_view head) {
    // The lines are views into head and are valid only as long as its text stays where it is.
    std::vector<std::string_view> lines;
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t end = head.find('\n', at + 1);
        std::string_view line =
            head.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
        // Lines ended by a bare LF are taken too, so the CR is removed only where there is one.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        lines.push_back(line);
        // A last line without LF sets this to npos, which ends the loop after the line was kept.
        at = end;
    }
    return lines;
}

// ASCII letters only, so the result does not depend on the locale.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A header name that a strict server refuses: white space in it, or no colon at all.
std::string_view BadHeaderName(std::string_view head) {
    // Returns the start of the first bad line for the log, or an empty view when there is none.
    // The two cannot be mixed up, because HeaderLines never yields an empty line. "Host : x" is
    // caught by the space before the colon.
    for (const std::string_view line : HeaderLines(head)) {
        const std::size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() ||
            name.find_first_of(" \t") != std::string_view::npos)
            return line.substr(0, std::min<std::size_t>(line.size(), 40));
    }
    return {};
}

// Whether the request's Accept-Encoding header, spelt as HTTP has it, names gzip.
bool AsksForGzip(std::string_view head) {
    for (const std::string_view line : HeaderLines(head)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name;
        for (const char c : line.substr(0, colon))
            name.push_back(Lower(c));
        if (name != "accept-encoding")
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty()) {
            const std::size_t comma = value.find(',');
            // npos is the largest value, so min picks whichever mark comes first, or the whole
            // rest. In "br, gzip;q=1" the comma at 2 beats the semicolon at 8 and gives "br"; the
            // next round cuts " gzip" at its semicolon and trims it.
            const std::string_view token = Trim(value.substr(0, std::min(comma, value.find(';'))));
            if (token.size() == 4 && Lower(token[0]) == 'g' && Lower(token[1]) == 'z' &&
                Lower(token[2]) == 'i' && Lower(token[3]) == 'p')
                return true;
            value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
        }
    }
    return false;
}

// Every byte of a head, readable on one line: \r, \n, \\, \" and \xHH for the rest.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            // The backslash and the quote are escaped below as well, so the quoted log text can be
            // turned back into the exact bytes.
            out += "\\n";
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            // Four characters and the terminator are the most that is written, as u is one byte.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// A page answer as the mode shapes it: padded after its content to the big-page size, and
// with filler header lines of the big-headers size between the status line and the rest.
std::string Shaped(std::string page, const Behaviour& b, bool gzip) {
    // The cut comes before the padding, and both before HttpAnswer, which must see the page in its
    // final size to describe, compress or chunk it.
    if (b.pageBytes > 0 && page.size() > b.pageBytes)
        page.resize(b.pageBytes);
    if (page.size() < b.bigPage) {
        page += "\n<!-- ";
        // The 5 is the length of the closing " -->" with its newline. A page of 100 bytes padded
        // to 200 grows to 106, takes 89 dots and ends at 200. One of 195 is already past the size
        // after the opening, so it gets no dots and ends at 206; the test keeps the subtraction
        // from wrapping.
        page.append(b.bigPage > page.size() + 5 ? b.bigPage - page.size() - 5 : 0, '.');
        page += " -->\n";
    }
    std::string answer =
        HttpAnswer(200, "OK", "text/html; charset=windows-1251", page, gzip, b.chunked);
    std::string filler;
    // Runs until the lines add up to at least bigHeaders. For 1500 the first line has 12 + 1000 +
    // 2 = 1014 bytes and the second 12 + 486 + 2 = 500, so the total of 1514 is over by the last
    // line's label and line end.
    for (std::size_t n = 0; filler.size() < b.bigHeaders; ++n) {
        std::string line = "X-Filler-" + std::to_string(n) + ": ";
        line.append(std::min<std::size_t>(1000, b.bigHeaders - filler.size()), 'f');
        filler += line + "\r\n";
    }
    // Directly after the status line, which has to stay first in the answer.
    answer.insert(answer.find("\r\n") + 2, filler);
    return answer;
}

}  // namespace

// The phase selects both the events Run polls for and what OnDue does when time is up. An answer
// may go back and forth between Waiting and Sending, once for each piece, before it ends in
// Draining or Resetting.
enum class Phase {
    Handshaking,  // TLS only: the handshake runs
    Reading,      // waiting for the end of the request head
    Waiting,      // the answer (or its next piece) is due later
    Sending,      // writing the answer as the socket takes it
    Resetting,    // everything sent; reset once the peer has it
    Draining,     // our side shut down; reading until the peer closes
    Holding,      // never answered; open until the peer closes
};

// The state of one client. A descriptor of -1 marks it as closed; the object itself lives on until
// Run removes it, so handlers further up the call chain may still look at it.
struct ContestSite::Connection {
    int fd = -1;
    std::unique_ptr<TlsSession> tls;
    std::string peer;
    Phase phase = Phase::Reading;
    // Never longer than kMaxRequestHead, and cut to the head alone before HandleRequest sees it.
    std::string request;
    std::size_t received = 0;  // every byte read, the empty lines after the head included
    std::string answer;
    std::size_t sent = 0;
    // How much of the answer will go out; less than its size when it is to be cut or reset. sent
    // never passes it.
    std::size_t limit = 0;
    // What may still be written before the next pause; the whole limit when the answer is not
    // split.
    std::size_t pieceLeft = 0;
    bool resetAtEnd = false;
    bool peerDone = false;  // the peer shut its side after the request and waits for the answer
    // Copied when the answer starts, so a /mode request on another connection cannot change an
    // answer halfway.
    Behaviour behaviour;
    // A time limit in most phases, but in Waiting the moment to send. The maximum means that
    // nothing is due.
    Clock::time_point due = Clock::time_point::max();
};

// walk_ is built from seed_, so seed_ must be declared before it in the class. The log stays the
// caller's and is not closed here.
ContestSite::ContestSite(const SiteOptions& options, std::FILE* log)
    : options_(options),
      behaviour_(options.behaviour),
      seed_(ChooseSeed(options.seed)),
      walk_(seed_),
      log_(log) {
    if (!options_.tlsCertificate.empty())
        tls_ = std::make_unique<TlsContext>(options_.tlsCertificate, options_.tlsKey);
}

ContestSite::~ContestSite() {
    // After a finished Run there is nothing left here; the loop matters when the site is destroyed
    // without one.
    for (auto& c : connections_)
        Close(*c);
    if (plugFd_ >= 0)
        ::close(plugFd_);
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

// Returns the port really in use, which differs from the option when that is 0 and the kernel
// chooses. A failure throws, and the destructor then closes the socket.
std::uint16_t ContestSite::Listen() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("socket: " + ErrorText(errno));
    // The site usually shuts its side first, so its old connections linger in TIME_WAIT on this
    // port; without the option a restart on a fixed port could fail to bind.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(options_.port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        throw std::runtime_error("bind 127.0.0.1:" + std::to_string(options_.port) + ": " +
                                 ErrorText(errno));
    }
    // Never accepting: a queue of one, filled at once by a connection of our own, so the
    // kernel drops every later handshake and clients hang in connect.
    if (::listen(listenFd_, options_.stallAccept ? 0 : 128) < 0) {
        throw std::runtime_error("listen: " + ErrorText(errno));
    }
    // Reads the port back into address, which the connection below then uses as its target.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (options_.stallAccept) {
        // Stays open until the destructor, because closing it early would end the hold on the
        // queue.
        plugFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (plugFd_ >= 0 &&
            ::connect(plugFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 &&
            errno == EINPROGRESS) {
            // Let the plug take the place before any client can; without syncookies its
            // handshake is dropped like every other, which stalls clients just the same.
            pollfd plug{plugFd_, POLLOUT, 0};
            ::poll(&plug, 1, 1000);
        }
    }
    Log("listening on 127.0.0.1:" + std::to_string(port_) + (tls_ ? " (TLS)" : "") + ", seed " +
        std::to_string(seed_) + ", " +
        (options_.stallAccept ? std::string("never accepting") : Describe(behaviour_)));
    return port_;
}

// Serves until stopFd becomes readable or fails. In fds, entry 0 is stopFd, entry 1 the listener
// and entry i + 2 belongs to connections_[i]; the passes below rely on that layout.
void ContestSite::Run(int stopFd) {
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        const bool accepting = !options_.stallAccept && connections_.size() < kMaxConnections &&
                               now >= acceptPausedUntil_;
        // poll skips a negative descriptor and reports no events for it, so the entry can stay in
        // place and the connections keep their indices.
        fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
        Clock::time_point wake = Clock::time_point::max();
        // Without this a site with no other deadline would sleep on and not notice that the pause
        // is over.
        if (!accepting && now < acceptPausedUntil_)
            wake = acceptPausedUntil_;
        // Accept may add connections further down. They have no entry in fds yet, so this round
        // handles only the first watched ones.
        const std::size_t watched = connections_.size();
        for (const auto& c : connections_) {
            short events = POLLIN;
            if (c->phase == Phase::Sending)
                events = POLLOUT;
            // No input is asked for: after the peer's end of stream POLLIN would be ready all the
            // time and the loop would spin. poll still reports a hang-up or an error.
            if (c->phase == Phase::Resetting || (c->phase == Phase::Waiting && c->peerDone))
                events = 0;
            // TLS may need the other direction of the socket to go on.
            if (c->tls && events != 0)
                events = events == POLLOUT ? c->tls->WriteWaitsFor() : c->tls->ReadWaitsFor();
            fds.push_back({c->fd, events, 0});
            Clock::time_point due = c->due;
            if (c->phase == Phase::Resetting)
                due = std::min(due, now + kResetCheckEvery);
            wake = std::min(wake, due);
        }
        int timeoutMs = -1;
        if (wake != Clock::time_point::max()) {
            // Rounded up, so that poll does not wake just short of the due time and go round with
            // a timeout of 0. The cap of one minute only means an extra round for a later
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            Log("poll: " + ErrorText(errno));
            break;
        }
        // Looked at before the other descriptors, so once a stop is asked for no further request
        // is handled.
        if (fds[0].revents != 0)
            break;
        // poll may have slept for long, so due times are compared with a fresh clock and not with
        // now.
        const Clock::time_point after = Clock::now();
        if (fds[1].revents != 0)
            Accept(after);
        for (std::size_t i = 0; i < watched; ++i) {
            Connection& c = *connections_[i];
            const short revents = fds[i + 2].revents;
            // The descriptor may be gone through an earlier handler, and then its old events mean
            // nothing.
            if (c.fd < 0 || revents == 0)
                continue;
            if (c.phase == Phase::Handshaking) {
                OnHandshake(c, after);
            } else if (c.phase == Phase::Sending) {
                OnWritable(c, after);
            } else if (c.phase == Phase::Resetting) {
                c.due = after;  // the peer is gone or failed: nothing left to wait for
            } else if (c.phase == Phase::Waiting && c.peerDone) {
                // With no events asked for, only a hang-up or an error leads here, so nobody is
                // left to take the rest of the answer.
                Log(c.peer + " went away before the answer was complete (" +
                    std::to_string(c.sent) + " of " + std::to_string(c.limit) + " bytes sent)");
                Close(c);
            } else {
                OnReadable(c, after);
            }
        }
        // Comes after the events, so a connection that has just made progress has a new due time
        // and is not closed for being late. Those in Resetting are looked at each round because
        // their send queue has to be checked.
        for (std::size_t i = 0; i < watched; ++i) {
            Connection& c = *connections_[i];
            if (c.fd >= 0 && (c.phase == Phase::Resetting || c.due <= after))
                OnDue(c, after);
        }
        // Only now, since removing one earlier would shift the indices that tie connections_ to
        // fds.
        std::erase_if(connections_, [](const auto& c) { return c->fd < 0; });
    }
    // A stop does not wait for answers under way; open connections are just closed.
    for (auto& c : connections_)
        Close(*c);
    connections_.clear();
    Log("stopped");
}

void ContestSite::Accept(Clock::time_point now) {
    // Takes clients until the queue is empty, which shows as EAGAIN, or the limit is reached.
    while (connections_.size() < kMaxConnections) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // The client gave up while queued, or a signal came in between; the next one in the
            // queue may be fine.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: stop accepting for a moment instead of spinning.
                Log("accept: " + ErrorText(errno));
                // The waiting client keeps the listener readable, so Run leaves it out of poll
                // until this time.
                acceptPausedUntil_ = now + 100ms;
            }
            return;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        char ip[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &address.sin_addr, ip, sizeof ip);
        c->peer = std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
        // Set once and not renewed by arriving bytes, so a client that sends its request drop by
        // drop is still cut off after the limit.
        c->due = now + kRequestTimeLimit;
        if (tls_) {
            try {
                c->tls = std::make_unique<TlsSession>(*tls_, fd);
            } catch (const std::exception& e) {
                // Only this client is lost. Its Connection never enters the list, so the
                // descriptor has to be closed right here.
                Log(c->peer + " " + e.what() + ": closed");
                ::close(fd);
                continue;
            }
            c->phase = Phase::Handshaking;
        }
        connections_.push_back(std::move(c));
    }
}

void ContestSite::OnHandshake(Connection& c, Clock::time_point now) {
    // Zero means that more traffic is needed and Run calls again on the next event; a negative
    // result is final.
    const int done = c.tls->Handshake();
    if (done == 0)
        return;
    if (done < 0) {
        Log(c.peer + " TLS handshake failed: " + c.tls->Reason());
        Close(c);
        return;
    }
    // Bytes the TLS layer already holds raise no event on the socket, so waiting for poll could
    // leave a complete request lying there.
    c.phase = Phase::Reading;
    // The request may have come with the handshake's last flight.
    OnReadable(c, now);
}

ssize_t ContestSite::Receive(Connection& c, char* buffer, std::size_t size) {
    // OnReadable judges the result and errno in the same way for both, so a TLS read has to report
    // "nothing yet" as a socket does, with EAGAIN.
    return c.tls ? c.tls->Read(buffer, size) : ::recv(c.fd, buffer, size, 0);
}

ssize_t ContestSite::Transmit(Connection& c, const char* data, std::size_t size) {
    // Without MSG_NOSIGNAL a client that has gone would end the whole site with SIGPIPE.
    return c.tls ? c.tls->Write(data, size) : ::send(c.fd, data, size, MSG_NOSIGNAL);
}

std::string ContestSite::Why(const Connection& c, int error) const {
    return c.tls && !c.tls->Reason().empty() ? c.tls->Reason() : ErrorText(error);
}

// Reads until the socket is empty. The phase can change within the loop, as a complete head starts
// its answer at once and what follows is then dropped.
void ContestSite::OnReadable(Connection& c, Clock::time_point now) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = Receive(c, buffer, sizeof buffer);
        if (n > 0) {
            // Anything after the head is read and dropped.
            if (c.phase != Phase::Reading)
                continue;
            c.received += static_cast<std::size_t>(n);
            // Cannot wrap or be zero: reaching the cap starts the 431 answer, and that leaves the
            // Reading phase. With 16000 bytes stored and 4096 more read, 384 are kept while
            // received grows to 20096.
            const std::size_t room = kMaxRequestHead - c.request.size();
            c.request.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            // Searches all that is stored, so an empty line split over two reads is found.
            const std::size_t end = HeadEnd(c.request);
            // Tested before the end of the head, as binary data may well contain two line feeds in
            // a row.
            if (!MayStartHttp(c.request)) {
                Log(c.peer + " sent no HTTP request (" + std::to_string(c.received) +
                    " bytes, the first " +
                    std::to_string(static_cast<unsigned char>(c.request[0])) + "): 400");
                // Here and in the other refusals a fresh Behaviour is passed, so the current
                // mode's cuts and delays shape only the page.
                StartAnswer(c, HttpAnswer(400, "Bad Request", "text/plain", "no HTTP request\r\n"),
                            Behaviour{}, now);
            } else if (end != std::string::npos) {
                c.request.resize(end);
                HandleRequest(c, now);
                if (c.fd < 0)
                    return;
            } else if (c.request.size() >= kMaxRequestHead) {
                Log(c.peer + " request head over " + std::to_string(kMaxRequestHead) +
                    " bytes: refused");
                StartAnswer(c,
                            HttpAnswer(431, "Request Header Fields Too Large", "text/plain",
                                       "request head too large\r\n"),
                            Behaviour{}, now);
            }
            // StartAnswer writes at once and may have closed the connection; reading on would then
            // use a dead descriptor.
            if (c.fd < 0)
                return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && c.phase == Phase::Waiting) {
            // Run stops asking for input once this is set, and OnDue goes on sending as planned.
            c.peerDone = true;  // a half-closed client still gets its answer
            return;
        }
        const std::string why = n == 0 ? "closed" : Why(c, errno);
        switch (c.phase) {
            case Phase::Reading:
                Log(c.peer + " " + why + " before a full request (" +
                    std::to_string(c.request.size()) + " bytes)");
                break;
            case Phase::Waiting:
                Log(c.peer + " " + why + " before the answer was complete (" +
                    std::to_string(c.sent) + " of " + std::to_string(c.limit) + " bytes sent)");
                break;
            case Phase::Holding:
                Log(c.peer + " " + why + " the unanswered connection");
                break;
            // After a finished answer the peer's close is the expected end and not worth a log
            // line.
            default:
                break;
        }
        Close(c);
        return;
    }
}

// The checks run from the form of the request to its content: request line, headers, /mode, path,
// redirect, status, then the kind of page. The views below point into c.request, which therefore
// must not change until the end.
void ContestSite::HandleRequest(Connection& c, Clock::time_point now) {
    const std::string_view head = c.request;
    const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
    const std::size_t s1 = line.find(' ');
    // "GET /final HTTP/1.1" has its spaces at 3 and 10, which makes the target the 6 characters
    // from 4. A line without a space passes npos on, so the one test on s2 below covers both.
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    const std::string bytes = " (" + std::to_string(c.received) + " bytes): ";
    // A second space inside the target fails here too, because the text after it does not start
    // with HTTP/.
    if (s2 == std::string_view::npos || line.substr(s2 + 1).rfind("HTTP/", 0) != 0) {
        Log(c.peer + " bad request line \"" + Printable(line) + "\"" + bytes + "400");
        StartAnswer(c, HttpAnswer(400, "Bad Request", "text/plain", "bad request line\r\n"),
                    Behaviour{}, now);
        return;
    }
    if (options_.logHeads)
        Log(c.peer + " head \"" + Escaped(head) + "\"");
    // Placed ahead of /mode, so in strict mode a request to change the mode needs clean headers as
    // well.
    if (behaviour_.strict) {
        if (const std::string_view bad = BadHeaderName(head); !bad.empty()) {
            Log(c.peer + " header name with white space \"" + Printable(bad) + "\"" + bytes +
                "400");
            StartAnswer(c, HttpAnswer(400, "Bad Request", "text/plain", "bad header name\r\n"),
                        Behaviour{}, now);
            return;
        }
    }
    const std::string_view target = line.substr(s1 + 1, s2 - s1 - 1);
    const std::string request =
        c.peer + " " + Printable(line.substr(0, s1)) + " " + Printable(target) + bytes;
    const std::size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);

    if (path == "/mode") {
        const std::string_view query =
            question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
        std::string error;
        // Works on the shared behaviour_, so a change holds for the requests of all clients from
        // here on.
        if (!ApplyModeQuery(query, behaviour_, error)) {
            Log(request + "mode unchanged, " + error);
            StartAnswer(c, HttpAnswer(400, "Bad Request", "text/plain", error + "\r\n"),
                        Behaviour{}, now);
            return;
        }
        const std::string mode = Describe(behaviour_);
        Log(request + "mode " + mode);
        StartAnswer(c, HttpAnswer(200, "OK", "text/plain", "mode: " + mode + "\r\n"), Behaviour{},
                    now);
        return;
    }

    // Only the final's page is served: a poller pointed at a wrong path must see it fail.
    if (path != kPagePath) {
        Log(request + "no such page, 404");
        StartAnswer(c,
                    HttpAnswer(404, "Not Found", "text/html",
                               "<html><body><h1>Not Found</h1></body></html>\r\n"),
                    Behaviour{}, now);
        return;
    }

    // What follows the kind of answer in the description: "standings; short after 1000 bytes"
    // leaves "; short after 1000 bytes". The log lines below name the kind themselves.
    const std::string modifiers = [&] {
        const std::string all = Describe(behaviour_);
        const std::size_t more = all.find("; ");
        return more == std::string::npos ? std::string{} : all.substr(more);
    }();
    // redirected_ belongs to the site and not to a connection: without redirectAll only the first
    // page request is sent elsewhere, whoever makes it.
    if (!behaviour_.redirect.empty() && (behaviour_.redirectAll || !redirected_)) {
        redirected_ = true;
        Log(request + "301 to " + behaviour_.redirect);
        std::string answer =
            HttpAnswer(301, "Moved Permanently", "text/plain", "moved to " + behaviour_.redirect);
        answer.insert(answer.find("\r\n") + 2, "Location: " + behaviour_.redirect + "\r\n");
        StartAnswer(c, std::move(answer), Behaviour{}, now);
        return;
    }
    if (behaviour_.status != 0) {
        const char* reason = behaviour_.status == 404   ? "Not Found"
                             : behaviour_.status == 500 ? "Internal Server Error"
                             : behaviour_.status == 503 ? "Service Unavailable"
                                                        : "Status";
        Log(request + "status " + std::to_string(behaviour_.status));
        StartAnswer(
            c,
            HttpAnswer(behaviour_.status, reason, "text/html",
                       "<html><body><h1>" + std::string(reason) + "</h1></body></html>\r\n"),
            Behaviour{}, now);
        return;
    }
    // The mode only allows compression; a client that did not ask for it still gets the plain
    // page.
    const bool gzip = behaviour_.gzip && AsksForGzip(head);
    const std::string encoded = gzip ? "; gzip" : "";
    switch (behaviour_.answer) {
        case AnswerKind::None:
            Log(request + "no answer");
            c.phase = Phase::Holding;
            // Clears the request's time limit, or the silent connection would come due again and
            // again. It ends when the client closes or the site stops.
            c.due = Clock::time_point::max();
            return;
        case AnswerKind::Standings: {
            // The first page shows the starting standings and each later one steps first.
            // Redirects and status answers returned above do not move the walk.
            if (!firstPage_)
                walk_.Step();
            firstPage_ = false;
            const Tenths& standings = behaviour_.fixed ? *behaviour_.fixed : walk_.Current();
            Log(request + "standings " + StandingsSummary(standings) + modifiers + encoded);
            StartAnswer(c, Shaped(StandingsPage(standings), behaviour_, gzip), behaviour_, now);
            return;
        }
        case AnswerKind::NoMarkers:
            Log(request + "page without markers" + modifiers + encoded);
            StartAnswer(c, Shaped(NoMarkersPage(), behaviour_, gzip), behaviour_, now);
            return;
        case AnswerKind::Garbage:
            Log(request + "garbage" + modifiers);
            // Adding the count gives each garbage answer its own seed, while a run with the same
            // seed repeats the sequence. It is sent without HttpAnswer, so there is no status
            // line.
            StartAnswer(c, Garbage(seed_ + ++garbageCount_, kGarbageBytes), behaviour_, now);
            return;
    }
}

// Sets up what is to be sent and, unless a pause is due, begins to write. It may have closed the
// connection on return, so a caller that goes on has to check c.fd.
void ContestSite::StartAnswer(Connection& c, std::string answer, const Behaviour& behaviour,
                              Clock::time_point now) {
    c.answer = std::move(answer);
    c.behaviour = behaviour;
    c.sent = 0;
    c.limit = c.answer.size();
    c.resetAtEnd = false;
    if (behaviour.shortAfter)
        c.limit = std::min(c.limit, *behaviour.shortAfter);
    if (behaviour.resetAfter) {
        // The smaller limit wins: with a cut at 3000 and a reset at 2000, 2000 bytes go out and
        // then the reset.
        c.limit = std::min(c.limit, *behaviour.resetAfter);
        c.resetAtEnd = true;
    }
    c.pieceLeft = behaviour.trickle > 0 ? behaviour.trickle : c.limit;
    // The pause comes before the first byte too, not only between pieces.
    if (behaviour.slowMs > 0) {
        c.phase = Phase::Waiting;
        c.due = now + std::chrono::milliseconds(behaviour.slowMs);
    } else {
        c.phase = Phase::Sending;
        c.due = now + kSendStallLimit;
        OnWritable(c, now);
    }
}

// Writes until the piece is finished, the limit is reached or the socket is full. In the last case
// the phase stays Sending, and Run calls again when there is room.
void ContestSite::OnWritable(Connection& c, Clock::time_point now) {
    while (c.sent < c.limit && c.pieceLeft > 0) {
        const std::size_t count = std::min(c.pieceLeft, c.limit - c.sent);
        const ssize_t n = Transmit(c, c.answer.data() + c.sent, count);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR)
                continue;
            Log(c.peer + " went away after " + std::to_string(c.sent) + " of " +
                std::to_string(c.limit) + " bytes (" + Why(c, errno) + ")");
            Close(c);
            return;
        }
        c.sent += static_cast<std::size_t>(n);
        c.pieceLeft -= static_cast<std::size_t>(n);
        // Renewed with each success, so the limit bounds a standstill and not the length of the
        // whole transfer.
        c.due = now + kSendStallLimit;
    }
    if (c.sent >= c.limit) {
        FinishSending(c, now);
        return;
    }
    // Reached only when the answer is split, as pieceLeft otherwise equals the whole limit. With a
    // limit of 2500 and a trickle of 1000 the pieces are 1000, 1000 and 500. Without a pause the
    // next piece goes out in Run's next round.
    c.pieceLeft = c.behaviour.trickle;
    if (c.behaviour.slowMs > 0) {
        c.phase = Phase::Waiting;
        c.due = now + std::chrono::milliseconds(c.behaviour.slowMs);
    }
}

void ContestSite::FinishSending(Connection& c, Clock::time_point now) {
    if (c.resetAtEnd) {
        c.phase = Phase::Resetting;
        c.due = now + kResetWaitLimit;
        return;
    }
    // The TLS layer's own ending has to be written while the socket can still send, so it precedes
    // the shutdown.
    if (c.tls)
        c.tls->Shutdown();
    ::shutdown(c.fd, SHUT_WR);
    // Not closed yet: with input still unread, close would send a reset, and that can cost the
    // client the end of the answer.
    c.phase = Phase::Draining;
    c.due = now + kDrainTimeLimit;
}

// Run calls this when the due time has come, and in each round for a connection in Resetting; the
// cases compare the time themselves.
void ContestSite::OnDue(Connection& c, Clock::time_point now) {
    switch (c.phase) {
        case Phase::Handshaking:
            if (now < c.due)
                return;
            Log(c.peer + " did not finish the TLS handshake in " +
                std::to_string(std::chrono::seconds(kRequestTimeLimit).count()) + " s: closed");
            Close(c);
            return;
        case Phase::Reading:
            if (now < c.due)
                return;
            Log(c.peer + " sent no full request in " +
                std::to_string(std::chrono::seconds(kRequestTimeLimit).count()) + " s (" +
                std::to_string(c.request.size()) + " bytes): closed");
            Close(c);
            return;
        case Phase::Waiting:
            if (now < c.due)
                return;
            c.phase = Phase::Sending;
            // In Waiting the due time was the moment to send; from here it is the stall limit
            // again.
            c.due = now + kSendStallLimit;
            OnWritable(c, now);
            return;
        case Phase::Resetting: {
            int unacknowledged = 0;
            // SIOCOUTQ gives the bytes that the peer has not acknowledged yet. A reset now would
            // throw them away, so it waits for zero, for the limit or for a failed call. Run moves
            // the due time forward when the peer is gone.
            if (now < c.due && ::ioctl(c.fd, SIOCOUTQ, &unacknowledged) == 0 &&
                unacknowledged > 0) {
                return;
            }
            Log(c.peer + " connection reset after " + std::to_string(c.sent) + " bytes");
            Reset(c);
            return;
        }
        case Phase::Draining:
            if (now >= c.due)
                Close(c);
            return;
        case Phase::Sending:
            if (now < c.due)
                return;
            Log(c.peer + " took nothing for " +
                std::to_string(std::chrono::seconds(kSendStallLimit).count()) + " s (" +
                std::to_string(c.sent) + " of " + std::to_string(c.limit) + " bytes sent): closed");
            Close(c);
            return;
        case Phase::Holding:
            return;
    }
}

// Unsent data is lost by this close, which is why OnDue comes here only after its check of the
// send queue.
void ContestSite::Reset(Connection& c) {
    // Closing with a zero linger time sends RST instead of FIN.
    const linger abort{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close(c);
}

// May be called twice, as a closed connection is left alone. It does not take the connection out
// of the list; that is Run's task.
void ContestSite::Close(Connection& c) {
    if (c.fd < 0)
        return;
    // The session was made on this descriptor, so it goes first, before the kernel can give the
    // number to another socket.
    c.tls.reset();
    ::close(c.fd);
    c.fd = -1;
}

void ContestSite::Log(const std::string& line) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Whole milliseconds, padded with zeros: 45,678,901 ns is written as .045.
    std::fprintf(log_, "%s.%03ld %s\n", stamp, now.tv_nsec / 1'000'000, line.c_str());
    // Flushed line by line, so that whoever reads the log while the site runs sees each event at
    // once.
    std::fflush(log_);
}
