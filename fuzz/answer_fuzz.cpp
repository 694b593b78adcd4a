// An answer as the fetch takes it from the network: the raw bytes of the bare form (status line,
// headers, a chunked or compressed body, all of it handed on as it came), arriving in pieces of
// any size and kept by the bounded buffer, parsed once past the cut-off or at the answer's end;
// and the texts built from what came (the duration, an error status).
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/BoundedBuffer.h"
#include "poller/FetchTexts.h"
#include "poller/PageParser.h"
#include "sample/ContestantName.h"

namespace {

// The fetch keeps what the network's read buffer holds; the others are the edges.
constexpr std::size_t kCaps[] = {65536, kCutOff, kCutOff + 1, 1, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t cap = kCaps[data[0] % std::size(kCaps)];
    // A byte at a time up to a read of 16 KB, in no more than 256 pieces, which keeps the pace.
    const std::size_t piece = std::max(std::size_t{1} << (data[1] % 15), (size - 2) / 256);
    const std::string_view answer = AsText(data + 2, size - 2);

    BoundedBuffer received(cap);
    std::size_t offered = 0;
    bool cutOff = false;
    while (offered < answer.size() && !cutOff) {
        // Once full, the rest only counts: it goes in one piece.
        const std::string_view bytes =
            answer.substr(offered, received.Full() ? std::string_view::npos : piece);
        const std::size_t before = received.Size();
        const std::size_t kept = received.Append(bytes);
        offered += bytes.size();
        FUZZ_CHECK(kept <= bytes.size());
        FUZZ_CHECK(received.Size() == before + kept);
        FUZZ_CHECK(received.Size() <= cap);
        FUZZ_CHECK(received.Size() == std::min<std::size_t>(cap, offered));
        FUZZ_CHECK(received.Full() == (received.Size() >= cap));
        cutOff = received.Size() > kCutOff;
    }
    // What is kept is the answer's beginning, byte for byte.
    const std::string& text = received.Text();
    FUZZ_CHECK(answer.substr(0, text.size()) == text);
    if (cutOff)
        FUZZ_CHECK(text.size() > kCutOff);

    // One contestant's figures from what was kept (the page's own parsing has a target of its
    // own; this one keeps its pace on pages past the cut-off).
    const std::string_view name = ContestantName(1 + data[0] / 8 % kContestantCount);
    const double percent = GetPercent(text, name);
    FUZZ_CHECK(percent == -1 || percent >= -9999);
    const std::int32_t bar = GetBarHeight(text, name);
    FUZZ_CHECK(bar >= -9 && bar <= 99);
    for (const char separator : {',', '.'}) {
        const std::string duration = DurationText(data[1] / 16.0, text.size(), separator);
        FUZZ_CHECK(!duration.empty());
    }

    // A status line's number and reason, as Qt hands them over, told as the fetch tells them.
    const std::string_view line = answer.substr(0, answer.find("\r\n"));
    const std::size_t space = line.find(' ');
    int status = 0;
    for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() &&
                                    i < space + 4 && line[i] >= '0' && line[i] <= '9';
         ++i)
        status = status * 10 + (line[i] - '0');
    const std::string_view reason = line.size() > space + 5 && space != std::string_view::npos
                                        ? line.substr(space + 5)
                                        : std::string_view();
    const std::string told = HttpStatusText(status, reason);
    const std::string head = "HTTP " + std::to_string(status);
    FUZZ_CHECK(told.rfind(head, 0) == 0);
    // A status with words of ours in place of the server's, or the server's reason in quotes.
    const std::string_view rest = std::string_view(told).substr(head.size());
    FUZZ_CHECK((rest.starts_with(": ") && rest.size() > 2) ||
               rest == (reason.empty() ? std::string() : " \"" + std::string(reason) + "\""));
    return 0;
}
