#include "export/MetricsHttp.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

MetricsFlavor FlavorFor(std::string_view accept) {
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        std::string_view range = accept.substr(0, comma);
        accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
        const std::size_t semi = range.find(';');
        if (!SameText(Trim(range.substr(0, semi)), "application/openmetrics-text"))
            continue;
        bool zero = false;
        for (std::string_view params = semi == std::string_view::npos ? "" : range.substr(semi + 1);
             !params.empty();) {
            const std::size_t next = params.find(';');
            const std::string_view param = Trim(params.substr(0, next));
            params.remove_prefix(next == std::string_view::npos ? params.size() : next + 1);
            if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                const std::string_view q = Trim(param.substr(2));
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
    const HttpRequestHead head = ReadRequestHead(received, limit);
    if (head.state == HttpRequestHead::State::Incomplete)
        return {};
    if (head.state == HttpRequestHead::State::Refused)
        return HttpRefusal(head.refusal, head.consumed);
    const HttpRequest& request = head.request;
    if (request.target != "/metrics")
        return HttpRefusal(404, head.consumed);
    if (request.method != "GET" && request.method != "HEAD")
        return HttpRefusal(405, head.consumed, "Allow: GET, HEAD\r\n");
    const MetricsFlavor flavor = FlavorFor(request.Header("Accept"));
    return HttpOk(head, MetricsContentType(flavor), metrics.Text(flavor));
}

std::optional<MetricsAddress> ParseMetricsAddress(std::string_view text) {
    text = Trim(text);
    MetricsAddress address;
    std::string_view port = text;
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        else if (host.find(':') != std::string_view::npos)
            return std::nullopt;  // an IPv6 address without brackets
        if (host.empty())
            return std::nullopt;
        address.host = std::string(host);
    } else {
        address.host = "127.0.0.1";
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    address.port = value;
    return address;
}
