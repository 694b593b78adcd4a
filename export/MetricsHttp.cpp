/*
 * Picks the format, answers a request and parses the listening address, all without touching a
 * socket. The caller passes in the bytes received so far and sends whatever answer comes back.
 */
#include "export/MetricsHttp.h"

#include "support/UrlParts.h"

// Qualities are not ranked: "application/openmetrics-text;q=0.1, text/plain" still gives
// OpenMetrics. Ranges are tried in turn until one names it without a zero quality; an empty header
// gives Prometheus.
MetricsFlavor FlavorFor(std::string_view accept) {
    while (!accept.empty()) {
        const std::size_t comma = accept.find(',');
        std::string_view range = accept.substr(0, comma);
        accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
        const std::size_t semi = range.find(';');
        if (!SameToken(TrimField(range.substr(0, semi)), "application/openmetrics-text"))
            continue;
        bool zero = false;
        for (std::string_view params = semi == std::string_view::npos ? "" : range.substr(semi + 1);
             !params.empty();) {
            const std::size_t next = params.find(';');
            const std::string_view param = TrimField(params.substr(0, next));
            params.remove_prefix(next == std::string_view::npos ? params.size() : next + 1);
            if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                const std::string_view q = TrimField(param.substr(2));
                // "0" and "0.000" are zero and "0.5" is not; an empty value does not count as
                // zero. If q is repeated, the last one decides.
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
    // The target is checked before the method, so a POST to another path gets 404 and only a POST
    // to /metrics gets 405.
    if (request.target != "/metrics")
        return HttpRefusal(404, head.consumed);
    if (request.method != "GET" && request.method != "HEAD")
        return HttpRefusal(405, head.consumed, "Allow: GET, HEAD\r\n");
    const MetricsFlavor flavor = FlavorFor(request.Header("Accept"));
    return HttpOk(head, MetricsContentType(flavor), metrics.Text(flavor));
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
