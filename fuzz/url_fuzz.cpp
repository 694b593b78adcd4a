// The host setting (a URL or the bare "host:port"), the webhook URL and the metrics address
// through their one reader. What is taken must come back the same when written out and read
// again, and a password must never reach what is shown. The input is used twice: as the
// setting itself, and cut at line feeds into the scheme, user, password, host and path of a
// URL and of a bare setting built from them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alerts/AlertSettings.h"
#include "export/MetricsHttp.h"
#include "fuzz/FuzzSupport.h"
#include "poller/FetchTexts.h"
#include "support/UrlParts.h"
#include "tests/common/JoinUrl.h"

namespace {

// "host:port" that reads back as the same host: in brackets, unless the host holds a ']' and
// so was given without them; nullopt when it cannot be written at all.
std::optional<std::string> AuthorityOf(std::string_view host, unsigned port) {
    if (host.find(']') == std::string_view::npos)
        return "[" + std::string(host) + "]:" + std::to_string(port);
    if (host.find(':') == std::string_view::npos)
        return std::string(host) + ":" + std::to_string(port);
    return std::nullopt;
}

void CheckSplit(std::string_view text) {
    if (const std::optional<UrlParts> url = SplitUrl(text)) {
        FUZZ_CHECK(JoinUrl(*url) == text);
        FUZZ_CHECK(url->hostPort.find_first_of("/?#@") == std::string_view::npos);
        FUZZ_CHECK(url->userInfo.find_first_of("/?#") == std::string_view::npos);
        FUZZ_CHECK(url->fragment.empty() || url->hasFragment);
    }
    const HostPort split = SplitHostPort(text);
    if (split.fault != AuthorityFault::None)
        return;
    FUZZ_CHECK(!split.host.empty());
    FUZZ_CHECK(!split.hasPort || split.port >= 1);
    FUZZ_CHECK(split.hasPort || split.port == 0);
    std::string again =
        split.bracketed ? "[" + std::string(split.host) + "]" : std::string(split.host);
    if (split.hasPort)
        again += ":" + std::string(split.portText);
    FUZZ_CHECK(again == text);
}

void CheckHostSetting(std::string_view text) {
    const HostSetting h = ParseHostSetting(text);
    FUZZ_CHECK(!(h.ok && !h.refusal.empty()));
    // Only a bare setting that names no host is neither asked nor refused.
    if (!h.ok && h.refusal.empty())
        FUZZ_CHECK(!h.url);
    if (!h.ok)
        return;
    FUZZ_CHECK(!h.host.empty() && h.port >= 1);
    FUZZ_CHECK(h.authority.find('@') == std::string::npos || !h.url);
    if (h.url) {
        const std::string url = UrlText(h);
        const HostSetting again = ParseHostSetting(url);
        FUZZ_CHECK(again.ok && again.url);
        FUZZ_CHECK(again.tls == h.tls);
        FUZZ_CHECK(again.host == h.host);
        FUZZ_CHECK(again.port == h.port);
        FUZZ_CHECK(again.path == h.path);
        FUZZ_CHECK(UrlText(again) == url);
        FUZZ_CHECK(ShownSetting(url) == url);
    } else {
        FUZZ_CHECK(text.find('@') == std::string_view::npos);
        if (const auto authority = AuthorityOf(h.host, h.port)) {
            const HostSetting again = ParseHostSetting(*authority);
            FUZZ_CHECK(again.ok && !again.url);
            FUZZ_CHECK(again.host == h.host && again.port == h.port);
        }
    }
}

void CheckMetricsAddress(std::string_view text) {
    const std::optional<MetricsAddress> address = ParseMetricsAddress(text);
    if (!address)
        return;
    FUZZ_CHECK(address->port >= 1 && address->port <= 65535);
    const auto authority = AuthorityOf(address->host, address->port);
    FUZZ_CHECK(authority.has_value());
    const auto again = ParseMetricsAddress(*authority);
    FUZZ_CHECK(again && again->host == address->host && again->port == address->port);
}

void CheckWebhook(std::string_view text) {
    if (CheckWebhookUrl("Webhook", text)) {
        return;
    }
    const std::optional<UrlParts> url = SplitUrl(text);
    FUZZ_CHECK(url.has_value());
    FUZZ_CHECK(SplitHostPort(url->hostPort).fault == AuthorityFault::None);
    const std::string shown = ShownWebhook(text);
    FUZZ_CHECK(shown.rfind(std::string(url->scheme) + "://" + std::string(url->hostPort), 0) == 0);
}

std::string WithoutAny(std::string_view text, std::string_view banned) {
    std::string out;
    for (const char c : text)
        if (banned.find(c) == std::string_view::npos)
            out.push_back(c);
    return out;
}

// Everything that shows a setting or a webhook, and why it is refused.
std::vector<std::string> Shown(const std::string& text) {
    return {ShownSetting(text), RefusalText(text, ParseHostSetting(text)), ShownWebhook(text),
            CheckWebhookUrl("Webhook", text).value_or("")};
}

// A password in a URL and in a bare setting: whatever shows either is the same for another
// password, so none of it comes from the password.
void CheckMasked(std::string_view input) {
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0; pieces.size() < 5;) {
        const std::size_t nl = input.find('\n', from);
        pieces.push_back(input.substr(from, nl == std::string_view::npos ? nl : nl - from));
        if (nl == std::string_view::npos)
            break;
        from = nl + 1;
    }
    if (pieces.size() < 5)
        return;
    const std::string scheme = WithoutAny(pieces[0], ":/?#@");
    const std::string user = WithoutAny(pieces[1], ":/?#@");
    const std::string password = WithoutAny(pieces[2], "/?#@");
    const std::string host = WithoutAny(pieces[3], "/?#@");
    const std::string path = "/" + std::string(pieces[4]);
    // Another password of the same blanks, controls and bytes above ASCII, which some checks
    // refuse wherever they stand.
    std::string other = password;
    for (char& c : other)
        if (c > ' ' && c < 0x7F)
            c = c == 'x' ? 'y' : 'x';
    if (other == password)
        return;
    const std::string prefix = (scheme.empty() ? "https" : scheme) + "://";
    for (const std::string& before : {prefix + user + ":", user + ":"}) {
        const std::string after = "@" + host + (before.starts_with(prefix) ? path : "");
        const std::string text = before + password + after;
        FUZZ_CHECK(!ParseHostSetting(text).ok);
        FUZZ_CHECK(Shown(text) == Shown(before + other + after));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    CheckSplit(text);
    CheckHostSetting(text);
    CheckMetricsAddress(text);
    CheckWebhook(text);
    CheckMasked(text);
    return 0;
}
