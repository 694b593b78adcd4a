#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The fixed parts of one fetch: the request the site is asked with, and the texts shown while
// it runs. Windows-1251, like every text of the core.

// The site's host setting: "name" or "name:port" ("[v6 address]:port" too); port 80 when none
// is given. "http://" in front is the same; "https://" asks for TLS, port 443 when none is
// given. The scheme is case-blind and one "/" may close the setting. ok is false for an empty
// name, a port that is no number from 1 to 65535, another scheme or a path.
struct HostSetting {
    std::string host;  // what the socket connects to
    std::uint16_t port = 80;
    bool tls = false;
    // What the request names as the host: the setting as it stands, or, after a scheme, the
    // "name[:port]" that follows it.
    std::string authority;
    bool ok = false;
};
HostSetting ParseHostSetting(std::string_view setting);

// Parsed as soon as more than this many characters have arrived.
inline constexpr std::size_t kCutOff = 11264;
// A fetch that has not been parsed after this many seconds ends as timed out.
inline constexpr double kFetchTimeOutSeconds = 45;

// The request, eight header lines and three more CR LF pairs; host as the setting gives it,
// "name" or "name:port". The Referer names the scheme the page is fetched with.
std::string RequestText(std::string_view host, std::string_view scheme = "http");
// The request for a parsed setting.
std::string RequestText(const HostSetting& setting);

// "Получение ... (<seconds in #0.000>)".
std::string ProgressText(double seconds, char decimalSeparator);

// "Ошибко!, " followed by the socket's description.
std::string ErrorText(std::string_view description);

inline constexpr std::string_view kTimeOutText = "Time out";
