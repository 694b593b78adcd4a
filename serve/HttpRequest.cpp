/*
 * Parses the head of one HTTP request out of a connection's received bytes and builds the text of
 * the answers. ReadRequestHead first looks for the blank line that ends the head, and only then
 * splits the request line and the header fields; a fault at any stage returns through Refused.
 * Nothing is kept between calls, so an incomplete head is parsed again from its first byte when
 * more has come. The parsed fields are views into the received bytes, which must stay unchanged
 * while the head is in use. The consumed count travels on into the answer, telling the connection
 * how much to remove.
 */
#include "serve/HttpRequest.h"

#include <algorithm>

#include "support/TextTrim.h"

namespace {

// Works on ASCII letters alone, whatever the locale; other bytes pass unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

// Starts from a fresh head, so fields parsed before the fault do not reach the caller.
HttpRequestHead Refused(int status, std::size_t consumed) {
    HttpRequestHead head;
    head.state = HttpRequestHead::State::Refused;
    head.refusal = status;
    head.consumed = consumed;
    return head;
}

}  // namespace

// Lines are cut at LF, so a CR LF ending leaves its CR on the line; the right trim takes it off.
std::string_view TrimField(std::string_view s) {
    return TrimRight(TrimLeft(s), " \t\r");
}

// Sizes are compared first because std::equal reads as many characters of b as a has.
bool SameToken(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view HttpRequest::Header(std::string_view name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (SameToken(it->first, name))
            return it->second;
    return {};
}

// Items are compared whole, so "closed" does not match "close". For "keep-alive, Upgrade" the
// comma is at 10, 11 characters go, and TrimField strips the blank before "Upgrade".
bool HeaderHasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (SameToken(TrimField(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Limits are measured from start, so skipped blank lines do not count towards them, though they do
// count as consumed. For "\r\nGET / HTTP/1.1\r\n\r\n" start is 2, lineEnd 15, afterHead 18 and
// consumed 20.
HttpRequestHead ReadRequestHead(std::string_view received, std::size_t limit) {
    std::size_t start = 0;
    while (start < received.size() && (received[start] == '\r' || received[start] == '\n'))
        ++start;
    const std::string_view rest = received.substr(start);
    const std::size_t lineEnd = rest.find('\n');
    if (lineEnd == std::string_view::npos) {
        if (rest.size() > limit)
            return Refused(431, received.size());
        return {};
    }
    if (lineEnd > limit)
        return Refused(431, received.size());
    std::size_t headEnd = std::string_view::npos, afterHead = 0;
    // Begins at the request line's own LF, so a request without headers ends here too. Bare LF and
    // CR LF are both accepted. If the CR of the blank line is the last byte received, no end is
    // found yet and the next call decides.
    for (std::size_t p = lineEnd; p != std::string_view::npos; p = rest.find('\n', p + 1)) {
        const std::size_t next = p + 1;
        if (next < rest.size() && rest[next] == '\n') {
            headEnd = p;
            afterHead = next + 1;
            break;
        }
        if (next + 1 < rest.size() && rest[next] == '\r' && rest[next + 1] == '\n') {
            headEnd = p;
            afterHead = next + 2;
            break;
        }
        if (next > limit)
            break;  // no need to look further: too long whatever follows
    }
    if (headEnd == std::string_view::npos) {
        if (rest.size() > limit)
            return Refused(431, received.size());
        return {};
    }
    // The end may have been found and still lie beyond the limit, since afterHead includes the
    // blank line.
    if (afterHead > limit)
        return Refused(431, received.size());
    const std::size_t consumed = start + afterHead;

    const std::string_view requestLine = TrimField(rest.substr(0, lineEnd));
    const std::size_t sp1 = requestLine.find(' ');
    // With no first space sp2 is npos as well, so one test covers both; exactly two spaces must be
    // present.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return Refused(400, consumed);
    HttpRequestHead head;
    HttpRequest& r = head.request;
    r.method = requestLine.substr(0, sp1);
    r.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    r.version = requestLine.substr(sp2 + 1);
    // The order picks the status: "FTP/1.0" gets 400, "HTTP/2.0" gets 505.
    if (!r.version.starts_with("HTTP/"))
        return Refused(400, consumed);
    if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")
        return Refused(505, consumed);
    // The query is taken before target is shortened, which would cut it off: "/metrics?a=1" gives
    // "/metrics" and "a=1".
    if (const std::size_t q = r.target.find('?'); q != std::string_view::npos) {
        r.query = r.target.substr(q + 1);
        r.target = r.target.substr(0, q);
    }

    // The length takes in the last header's LF and is 0 when headEnd equals lineEnd, that is,
    // without headers.
    for (std::string_view headers = rest.substr(lineEnd + 1, headEnd - lineEnd);
         !headers.empty();) {
        const std::size_t nl = headers.find('\n');
        const std::string_view line = headers.substr(0, nl);
        headers.remove_prefix(nl == std::string_view::npos ? headers.size() : nl + 1);
        if (TrimField(line).empty())
            continue;
        // Splits at the first colon, so a value may hold more of them, as in "Host: a:80". A
        // leading blank would continue the previous header's value; such folding is refused.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
            return Refused(400, consumed);
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimField(line.substr(colon + 1));
        r.headers.emplace_back(name, value);
        // The length is compared as text, so "00" also counts as a body. Unread body bytes would
        // be taken for the next request on a kept connection, hence keepAlive is false below.
        if (SameToken(name, "Transfer-Encoding") ||
            (SameToken(name, "Content-Length") && value != "0"))
            r.hasBody = true;
    }
    const std::string_view connection = r.Header("Connection");
    // HTTP/1.0 closes unless asked to keep the line.
    r.keepAlive = !r.hasBody && !HeaderHasToken(connection, "close") &&
                  (r.version == "HTTP/1.1" || HeaderHasToken(connection, "keep-alive"));
    head.state = HttpRequestHead::State::Whole;
    head.consumed = consumed;
    return head;
}

// extraHeaders goes in right after the status line. For 404 the body is "Not Found" and a newline,
// giving a Content-Length of 10.
HttpExchange HttpRefusal(int status, std::size_t consumed, std::string_view extraHeaders) {
    HttpExchange ex;
    ex.complete = true;
    ex.consumed = consumed;
    ex.status = status;
    ex.close = true;
    const std::string body = std::string(Reason(status)) + "\n";
    ex.answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    ex.answer += extraHeaders;
    ex.answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return ex;
}

HttpExchange HttpOk(const HttpRequestHead& head, std::string_view contentType,
                    const std::string& body) {
    HttpExchange ex;
    ex.complete = true;
    ex.consumed = head.consumed;
    ex.status = 200;
    ex.close = !head.request.keepAlive;
    ex.answer = "HTTP/1.1 200 OK\r\nContent-Type: ";
    ex.answer += contentType;
    ex.answer += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    ex.answer += ex.close ? "Connection: close\r\n\r\n" : "\r\n";
    // Content-Length above still gives the full body's size for HEAD, as a GET would have it.
    if (head.request.method != "HEAD")
        ex.answer += body;
    return ex;
}
