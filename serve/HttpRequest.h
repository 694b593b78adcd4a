#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The head of one HTTP/1.x request, as the responder reads it from what a connection has sent
// since its last answer, and the answers common to every path.

inline constexpr std::size_t kRequestHeadLimit = 8192;

struct HttpRequest {
    std::string_view method;
    std::string_view target;   // the path, without the query
    std::string_view query;    // after '?', empty when there is none
    std::string_view version;  // "HTTP/1.1" or "HTTP/1.0"
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // values trimmed
    bool keepAlive = true;  // false: the connection closes once this is answered
    bool hasBody = false;   // a body is never read: a request with one ends the connection

    // The last header of that name, either case; empty when there is none.
    std::string_view Header(std::string_view name) const;
};

struct HttpRequestHead {
    enum class State { Incomplete, Whole, Refused };
    State state = State::Incomplete;
    std::size_t consumed = 0;  // bytes of what was received that this request took
    int refusal = 0;           // 400, 431 or 505 when refused
    HttpRequest request;       // views into what was received, when whole
};

// Blank lines before a request are passed over. A request line or a header block longer than
// limit is refused with 431 at once, without waiting for its end; the request is consumed up to
// the blank line that ends its head (all that was received, when refused before it).
HttpRequestHead ReadRequestHead(std::string_view received, std::size_t limit = kRequestHeadLimit);

// What a responder does with what a connection has received.
struct HttpExchange {
    bool complete = false;     // false: the request head has not all arrived yet
    std::size_t consumed = 0;  // bytes of the request that the answer is for
    std::string answer;        // the whole response
    bool close = false;        // close the connection once the answer is out
    int status = 0;
};

// A plain-text refusal that closes the connection; extraHeaders are whole lines ending in CR LF.
HttpExchange HttpRefusal(int status, std::size_t consumed, std::string_view extraHeaders = {});

// A 200 answer of body with its type; the body is left out for HEAD.
HttpExchange HttpOk(const HttpRequestHead& head, std::string_view contentType,
                    const std::string& body);

// Whether a comma-separated header value holds token, either case.
bool HeaderHasToken(std::string_view list, std::string_view token);

// Whether two names or tokens are the same, ASCII case aside.
bool SameToken(std::string_view a, std::string_view b);

// A header's value, or an item of its list, without its blanks; a request line's field may end
// with its CR.
std::string_view TrimField(std::string_view s);
