#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The fixed parts of one fetch: the request the site is asked with, and the texts shown while
// it runs. Windows-1251, like every text of the core.

// The site's host setting. The bare form, "name" or "name:port" ("[v6 address]:port" too),
// port 80 when none is given, is asked with the old fixed request over a plain connection.
// A URL, "http://name[:port][/path]" or "https://name[:port][/path]" (the scheme case-blind),
// is asked the way current servers accept: the path "/final" when none is given, port 443 by
// default for https. ok is false for a setting that cannot be asked, and refusal says why: a
// port that is no number from 1 to 65535, user information, another scheme, a space in a URL.
// Only a bare setting that names no host has no refusal: it fails at the fetch as a host that
// is not found.
struct HostSetting {
    std::string host;  // what is connected to, without brackets
    std::uint16_t port = 80;
    // What the bare request names as the host: the setting as it stands. For a URL, the
    // "name[:port]" after the scheme.
    std::string authority;
    bool ok = false;
    bool url = false;  // given as a URL
    bool tls = false;  // https
    std::string path;  // a URL's path and query, "/final" when it has none
    std::string refusal;
};
HostSetting ParseHostSetting(std::string_view setting);

// Parsed as soon as more than this many characters have arrived.
inline constexpr std::size_t kCutOff = 11264;
// A fetch that has not been parsed after this many seconds ends as timed out.
inline constexpr double kFetchTimeOutSeconds = 45;

// The bare form's request, eight header lines and three more CR LF pairs; host as the setting
// gives it, "name" or "name:port".
std::string RequestText(std::string_view host);
// The request for a parsed bare setting.
std::string RequestText(const HostSetting& setting);

// A URL setting written out whole: "https://name:8443/final".
std::string UrlText(const HostSetting& setting);

// The setting as it may be shown: its user information (user:password@), of a URL or of the
// bare form, as "***@".
std::string ShownSetting(std::string_view setting);
// Why a setting is not asked at all, for the person who made it: the setting as shown and the
// reason.
std::string RefusalText(std::string_view setting, const HostSetting& parsed);

// "Получение ... (<seconds in #0.000>)".
std::string ProgressText(double seconds, char decimalSeparator);

// "HTTP 404: страница не найдена": how a status other than 2xx ends a fetch; a status
// without Russian words of its own gives the server's reason in quotes, "HTTP 599 \"Odd\"".
std::string HttpStatusText(int status, std::string_view reason);

// "Ошибко!, " followed by the socket's description.
std::string ErrorText(std::string_view description);

inline constexpr std::string_view kTimeOutText = "Time out";
