#include "support/UrlParts.h"

#include <algorithm>

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::size_t SchemeEnd(std::string_view text) {
    const auto colon = text.find(":/");
    if (colon == std::string_view::npos || colon == 0)
        return std::string_view::npos;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!IsLetter(c) && (i == 0 || !(IsDigit(c) || c == '+' || c == '-' || c == '.')))
            return std::string_view::npos;
    }
    return colon;
}

std::optional<UrlParts> SplitUrl(std::string_view text) {
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = text.substr(0, scheme);
    const std::string_view afterScheme = text.substr(scheme + 3);
    const auto end = std::min(afterScheme.find_first_of("/?#"), afterScheme.size());
    std::string_view authority = afterScheme.substr(0, end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.hasUserInfo = true;
        parts.userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    parts.hostPort = authority;
    parts.rest = afterScheme.substr(end);
    const auto hash = parts.rest.find('#');
    parts.path = parts.rest.substr(0, hash);
    if (hash != std::string_view::npos) {
        parts.hasFragment = true;
        parts.fragment = parts.rest.substr(hash + 1);
    }
    return parts;
}

std::optional<std::uint16_t> PortNumber(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

HostPort SplitHostPort(std::string_view authority) {
    HostPort r;
    r.host = authority;
    const auto fail = [&r](AuthorityFault fault) {
        r.fault = fault;
        return r;
    };
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return fail(AuthorityFault::NoClosingBracket);
        r.bracketed = true;
        r.host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return fail(AuthorityFault::AfterBracket);
            r.hasPort = true;
            r.portText = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        if (authority.find(':') == colon) {
            r.host = authority.substr(0, colon);
            r.hasPort = true;
            r.portText = authority.substr(colon + 1);
        } else {
            r.bareV6 = true;
        }
    }
    if (r.hasPort && r.portText.empty())
        return fail(AuthorityFault::EmptyPort);
    if (r.host.empty())
        return fail(AuthorityFault::NoHost);
    if (r.hasPort) {
        const auto port = PortNumber(r.portText);
        if (!port)
            return fail(AuthorityFault::BadPort);
        r.port = *port;
    }
    return r;
}

std::string MaskUserInfo(std::string_view text) {
    if (const auto url = SplitUrl(text)) {
        if (!url->hasUserInfo)
            return std::string(text);
        const std::size_t from = static_cast<std::size_t>(url->userInfo.data() - text.data());
        return std::string(text.substr(0, from)) + "***" +
               std::string(text.substr(from + url->userInfo.size()));
    }
    const auto at = text.rfind('@');
    if (at == std::string_view::npos)
        return std::string(text);
    return "***" + std::string(text.substr(at));
}
