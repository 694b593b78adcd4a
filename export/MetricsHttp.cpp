#include "export/MetricsHttp.h"

#include <algorithm>
#include <cctype>

#include "support/TextTrim.h"
#include "support/UrlParts.h"

namespace {

// A header's value, and a field that may end with a request line's CR.
std::string_view TrimField(std::string_view s) {
    return TrimRight(TrimLeft(s), " \t\r");
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool HasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (SameText(TrimField(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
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
        default:
            return "HTTP Version Not Supported";
    }
}

MetricsExchange Refusal(int status, std::size_t consumed) {
    MetricsExchange ex;
    ex.complete = true;
    ex.consumed = consumed;
    ex.status = status;
    ex.close = true;
    const std::string body = std::string(Reason(status)) + "\n";
    ex.answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    if (status == 405)
        ex.answer += "Allow: GET, HEAD\r\n";
    ex.answer += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return ex;
}

}  // namespace

MetricsFlavor FlavorFor(std::string_view accept) {
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        std::string_view range = accept.substr(0, comma);
        accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
        const std::size_t semi = range.find(';');
        if (!SameText(TrimField(range.substr(0, semi)), "application/openmetrics-text"))
            continue;
        bool zero = false;
        for (std::string_view params = semi == std::string_view::npos ? "" : range.substr(semi + 1);
             !params.empty();) {
            const std::size_t next = params.find(';');
            const std::string_view param = TrimField(params.substr(0, next));
            params.remove_prefix(next == std::string_view::npos ? params.size() : next + 1);
            if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                const std::string_view q = TrimField(param.substr(2));
                zero = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
            }
        }
        if (!zero)
            return MetricsFlavor::OpenMetrics;
    }
    return MetricsFlavor::Prometheus;
}

MetricsExchange AnswerMetricsRequest(std::string_view received, const PollerMetrics& metrics,
                                     std::size_t limit) {
    // Blank lines before a request are passed over, as the HTTP rules allow.
    std::size_t start = 0;
    while (start < received.size() && (received[start] == '\r' || received[start] == '\n'))
        ++start;
    const std::string_view rest = received.substr(start);
    const std::size_t lineEnd = rest.find('\n');
    if (lineEnd == std::string_view::npos) {
        if (rest.size() > limit)
            return Refusal(431, received.size());
        return {};
    }
    if (lineEnd > limit)
        return Refusal(431, received.size());
    std::size_t headEnd = std::string_view::npos, afterHead = 0;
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
    }
    if (headEnd == std::string_view::npos) {
        if (rest.size() > limit)
            return Refusal(431, received.size());
        return {};
    }
    if (afterHead > limit)
        return Refusal(431, received.size());
    const std::size_t consumed = start + afterHead;

    const std::string_view requestLine = TrimField(rest.substr(0, lineEnd));
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return Refusal(400, consumed);
    const std::string_view method = requestLine.substr(0, sp1);
    std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (!version.starts_with("HTTP/"))
        return Refusal(400, consumed);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return Refusal(505, consumed);

    std::string_view accept, connection;
    bool body = false;
    for (std::string_view headers = rest.substr(lineEnd + 1, headEnd - lineEnd);
         !headers.empty();) {
        const std::size_t nl = headers.find('\n');
        const std::string_view line = headers.substr(0, nl);
        headers.remove_prefix(nl == std::string_view::npos ? headers.size() : nl + 1);
        if (TrimField(line).empty())
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || line[0] == ' ' || line[0] == '\t')
            return Refusal(400, consumed);
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimField(line.substr(colon + 1));
        if (SameText(name, "Accept"))
            accept = value;
        else if (SameText(name, "Connection"))
            connection = value;
        else if (SameText(name, "Transfer-Encoding") ||
                 (SameText(name, "Content-Length") && value != "0"))
            body = true;
    }

    if (const std::size_t query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (target != "/metrics")
        return Refusal(404, consumed);
    const bool head = method == "HEAD";
    if (method != "GET" && !head)
        return Refusal(405, consumed);

    MetricsExchange ex;
    ex.complete = true;
    ex.consumed = consumed;
    ex.status = 200;
    // A request with a body is not read on; HTTP/1.0 closes unless asked to keep the line.
    ex.close = body || HasToken(connection, "close") ||
               (version == "HTTP/1.0" && !HasToken(connection, "keep-alive"));
    const MetricsFlavor flavor = FlavorFor(accept);
    const std::string text = metrics.Text(flavor);
    ex.answer = "HTTP/1.1 200 OK\r\nContent-Type: ";
    ex.answer += MetricsContentType(flavor);
    ex.answer += "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
    ex.answer += ex.close ? "Connection: close\r\n\r\n" : "\r\n";
    if (!head)
        ex.answer += text;
    return ex;
}

std::optional<MetricsAddress> ParseMetricsAddress(std::string_view text) {
    text = TrimField(text);
    MetricsAddress address;
    if (text.find(':') == std::string_view::npos) {
        const auto port = PortNumber(text);
        if (!port)
            return std::nullopt;
        address.host = "127.0.0.1";
        address.port = *port;
        return address;
    }
    // A port is always named with an address; an IPv6 address needs its brackets.
    const HostPort split = SplitHostPort(text);
    if (split.fault != AuthorityFault::None || split.bareV6 || !split.hasPort)
        return std::nullopt;
    address.host = std::string(split.host);
    address.port = split.port;
    return address;
}
