// What a client sends the HTTP responder: the request head as read, at any cut of the bytes,
// and the /metrics answer made of it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "export/MetricsHttp.h"
#include "fuzz/FuzzSupport.h"
#include "serve/HttpRequest.h"

namespace {

bool Within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

bool SameOutcome(const HttpRequestHead& a, const HttpRequestHead& b) {
    return a.state == b.state && a.consumed == b.consumed && a.refusal == b.refusal &&
           a.request.method == b.request.method && a.request.target == b.request.target &&
           a.request.query == b.request.query && a.request.keepAlive == b.request.keepAlive &&
           a.request.headers.size() == b.request.headers.size();
}

const PollerMetrics& Metrics() {
    static PollerMetrics* const metrics = [] {
        auto* m = new PollerMetrics({"Kordaxi Volimir", "Tarvelko Tolmar", "Kelvadov Orsen",
                                     "Zelvarova Ingrit", "Porvakin Demsar"},
                                    "0.0.0");
        m->FetchDone(FetchResult::Reading, 0.001);
        return m;
    }();
    return *metrics;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the head limit, small ones included so that the limit is met often,
    // and where the bytes are cut as if they came in two reads.
    const std::size_t limit = data[0] & 0x80 ? kRequestHeadLimit : 16 + (data[0] & 0x3f);
    const std::string_view text = AsText(data + 1, size - 1);
    const std::size_t cut = text.empty() ? 0 : (data[0] * 131u) % (text.size() + 1);

    using State = HttpRequestHead::State;
    const HttpRequestHead head = ReadRequestHead(text, limit);
    FUZZ_CHECK(head.consumed <= text.size());
    switch (head.state) {
        case State::Incomplete:
            FUZZ_CHECK(head.consumed == 0 && head.refusal == 0);
            break;
        case State::Refused:
            FUZZ_CHECK(head.refusal == 400 || head.refusal == 431 || head.refusal == 505);
            FUZZ_CHECK(head.consumed > 0);
            break;
        case State::Whole: {
            const HttpRequest& r = head.request;
            FUZZ_CHECK(head.refusal == 0 && head.consumed >= 4 && head.consumed <= text.size());
            FUZZ_CHECK(r.version == "HTTP/1.1" || r.version == "HTTP/1.0");
            FUZZ_CHECK(!r.method.empty() && r.target.find('?') == std::string_view::npos);
            FUZZ_CHECK(r.method.find(' ') == std::string_view::npos);
            FUZZ_CHECK(Within(r.method, text) && Within(r.target, text) && Within(r.query, text));
            for (const auto& [name, value] : r.headers)
                FUZZ_CHECK(!name.empty() && Within(name, text) && Within(value, text));
            FUZZ_CHECK(!(r.hasBody && r.keepAlive));
            // The head alone decides: what follows it changes nothing.
            FUZZ_CHECK(SameOutcome(ReadRequestHead(text.substr(0, head.consumed), limit), head));
            break;
        }
    }
    // What came first, read before the rest arrived, either waits or is already the outcome.
    const HttpRequestHead early = ReadRequestHead(text.substr(0, cut), limit);
    if (early.state == State::Refused && early.refusal == 431)
        FUZZ_CHECK(head.state == State::Refused && head.refusal == 431);
    else if (early.state != State::Incomplete)
        FUZZ_CHECK(SameOutcome(early, head));

    const HttpExchange ex = AnswerMetricsRequest(text, Metrics(), limit);
    FUZZ_CHECK(ex.complete == (head.state != State::Incomplete));
    if (ex.complete) {
        FUZZ_CHECK(ex.consumed == head.consumed);
        FUZZ_CHECK(ex.answer.starts_with("HTTP/1.1 " + std::to_string(ex.status) + " "));
        FUZZ_CHECK(ex.close == (ex.status != 200 || !head.request.keepAlive));
        const std::size_t end = ex.answer.find("\r\n\r\n");
        FUZZ_CHECK(end != std::string::npos);
        const std::size_t at = ex.answer.find("\r\nContent-Length: ");
        FUZZ_CHECK(at != std::string::npos && at < end);
        const std::size_t length = std::strtoul(ex.answer.c_str() + at + 18, nullptr, 10);
        const std::size_t body = ex.answer.size() - end - 4;
        FUZZ_CHECK(body == (head.request.method == "HEAD" && ex.status == 200 ? 0 : length));
    }
    return 0;
}
