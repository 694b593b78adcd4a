#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Taking apart the URLs and "host:port" authorities that settings and options name. Every
// part is a view into the text given; nothing is decoded.

// Where a URL's scheme ends: at the ':' of "scheme:/", the scheme a letter followed by
// letters, digits and "+-.". npos when the text has none, as a bare "host:port", whose ':'
// is followed by a port.
std::size_t SchemeEnd(std::string_view text);

struct UrlParts {
    std::string_view scheme;    // before the first "://"
    std::string_view userInfo;  // before the authority's last '@', that '@' left out
    bool hasUserInfo = false;
    std::string_view hostPort;  // the authority after the user information
    // Everything after the authority, from its first '/', '?' or '#' on.
    std::string_view rest;
    std::string_view path;      // rest up to '#': the path and the query
    std::string_view fragment;  // after '#'
    bool hasFragment = false;
};
// A text with "://" taken apart; nullopt when it holds none. The authority ends at the first
// '/', '?' or '#'.
std::optional<UrlParts> SplitUrl(std::string_view text);

enum class AuthorityFault {
    None,
    NoClosingBracket,  // "[::1"
    AfterBracket,      // "[::1]x": something other than ":port" follows
    EmptyPort,         // "host:" or "[::1]:"
    NoHost,            // ":80", "[]"
    BadPort,           // not a number from 1 to 65535 in digits alone
};

struct HostPort {
    std::string_view host;  // brackets left out
    std::string_view portText;
    std::uint16_t port = 0;  // 0 when none is given
    bool hasPort = false;
    bool bracketed = false;
    // Two or more ':' outside brackets: an IPv6 address without them, taken whole as the host.
    bool bareV6 = false;
    AuthorityFault fault = AuthorityFault::None;
};
// "name", "name:port", "[v6]", "[v6]:port", or a bare IPv6 address with no port. The first
// fault met is told, in the order of the enumeration.
HostPort SplitHostPort(std::string_view authority);

// Digits alone making a number from 1 to 65535, leading zeros allowed.
std::optional<std::uint16_t> PortNumber(std::string_view digits);

// The text as it may be shown: user information, most often a password or a token, as "***".
// In a URL that is what stands before the authority's last '@'; in a text without "://", a
// bare "user:password@host", everything before its last '@'.
std::string MaskUserInfo(std::string_view text);
