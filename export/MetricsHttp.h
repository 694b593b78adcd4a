#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "export/PollerMetrics.h"
#include "serve/HttpRequest.h"

// The one thing the metrics endpoint answers: GET or HEAD of /metrics, in the format the Accept
// header asks for. Everything else is refused, and a connection that was refused is closed.

using MetricsExchange = HttpExchange;  // status 200, 400, 404, 405, 431 or 505

// Looks at what a connection has received since its last answer. A request line or a header
// block longer than limit gets 431 at once, without waiting for its end.
MetricsExchange AnswerMetricsRequest(std::string_view received, const PollerMetrics& metrics,
                                     std::size_t limit = kRequestHeadLimit);

// The flavor an Accept header asks for: OpenMetrics when it names it with a non-zero quality.
MetricsFlavor FlavorFor(std::string_view accept);

// "[ADDR:]PORT" of the metrics option and setting: a bare port is loopback only; an IPv6
// address goes in brackets ("[::1]:9100"). None for a text that is no such address.
struct MetricsAddress {
    std::string host;  // an IP address, "127.0.0.1" for a bare port
    unsigned port = 0;
};
std::optional<MetricsAddress> ParseMetricsAddress(std::string_view text);
