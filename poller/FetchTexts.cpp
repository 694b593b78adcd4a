/*
 * Turns a site setting into the parts a connection needs, and builds the request bytes and status
 * strings of a fetch. Parsing takes a URL apart first, leaving just its "name[:port]", and then
 * runs the same host and port code for both forms. The resulting HostSetting feeds the text
 * builders, so ok has to be checked before its host, port or path is relied on. The functions
 * share no state; each returns a new string or struct.
 */
#include "poller/FetchTexts.h"

#include <algorithm>

#include "logs/NumberText.h"
#include "platform/TextSearch.h"

namespace {

// Where a URL's scheme ends: at the ':' of "scheme:/" with a scheme of letters, digits and
// "+-." that starts with a letter. None in a bare setting, whose ':' is followed by a port.
std::size_t SchemeEnd(std::string_view setting) {
    const auto colon = setting.find(":/");
    if (colon == std::string_view::npos || colon == 0)
        return std::string_view::npos;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = setting[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return std::string_view::npos;
    }
    return colon;
}

}  // namespace

HostSetting ParseHostSetting(std::string_view setting) {
    HostSetting r;
    // Taken before trimming, because the bare request names the host exactly as given. A URL
    // overwrites it below.
    r.authority = std::string(setting);
    while (!setting.empty() && setting.front() == ' ')
        setting.remove_prefix(1);
    while (!setting.empty() && setting.back() == ' ')
        setting.remove_suffix(1);
    if (const auto scheme = SchemeEnd(setting); scheme != std::string_view::npos) {
        r.url = true;
        // The scheme test needs just ":/", so "http:/name" arrives here as a URL and gets a reason
        // instead of being read as a name with a port.
        if (setting.substr(scheme, 3) != "://") {
            r.refusal = "a URL starts with http:// or https://";
            return r;
        }
        if (StartsWithNoCase(setting, "https://")) {
            r.tls = true;
            r.port = 443;
        } else if (!StartsWithNoCase(setting, "http://")) {
            r.refusal = "the scheme \"" + std::string(setting.substr(0, scheme)) +
                        "\" is neither http nor https";
            return r;
        }
        setting.remove_prefix(scheme + 3);
        // Nothing after '#' is ever sent.
        setting = setting.substr(0, setting.find('#'));
        // The authority ends at the first '/' or '?'. Splitting here first means an '@' or '%' in
        // the path is not held against the host.
        const auto pathAt = setting.find_first_of("/?");
        std::string_view path =
            pathAt == std::string_view::npos ? std::string_view{} : setting.substr(pathAt);
        setting = setting.substr(0, pathAt);
        if (setting.find('@') != std::string_view::npos) {
            r.refusal = "user information (user:password@) is not sent with the request";
            return r;
        }
        for (const char c : setting) {
            // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative
            // and be refused as control characters.
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7F ||
                std::string_view("\"<>\\^`{|}%").find(c) != std::string_view::npos) {
                r.refusal = "the host name holds a character a URL does not allow there";
                return r;
            }
        }
        for (const char c : path) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7F) {
                r.refusal = "the path holds a space or a control character";
                return r;
            }
        }
        r.path =
            path.empty() || path.front() == '?' ? "/final" + std::string(path) : std::string(path);
        r.authority = std::string(setting);
    }
    std::string_view host = setting, port;
    // Ends parsing with ok still false. A bare setting gets no reason text; only a URL carries
    // one.
    const auto refuse = [&r](const char* why) {
        if (r.url)
            r.refusal = why;
        return r;
    };
    if (!setting.empty() && setting.front() == '[') {
        const auto close = setting.find(']');
        if (close == std::string_view::npos)
            return refuse("the IPv6 address has no closing ']'");
        // For "[::1]:8080" the bracket closes at 4, so host is "::1" and rest is ":8080".
        host = setting.substr(1, close - 1);
        const std::string_view rest = setting.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return refuse("the IPv6 address is followed by something other than a port");
            port = rest.substr(1);
            if (port.empty())
                return refuse("the port is empty");
        }
    } else {
        const auto colon = setting.rfind(':');
        // A second colon means a bare IPv6 address, which has no port.
        if (colon != std::string_view::npos && setting.find(':') == colon) {
            host = setting.substr(0, colon);
            port = setting.substr(colon + 1);
            if (port.empty())
                return refuse("the port is empty");
        } else if (colon != std::string_view::npos && r.url) {
            return refuse("an IPv6 address in a URL needs brackets, [::1]");
        }
    }
    if (host.empty())
        return refuse("it names no host");
    // With no port given, the default stays: 80, or 443 once https was seen.
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            // Testing value before it is multiplied bounds it at 655359, so a long digit string
            // cannot overflow. The test after the loop catches a last digit that goes past the
            // limit, as in "65536".
            if (c < '0' || c > '9' || value > 65535)
                return refuse("the port is no number from 1 to 65535");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return refuse("the port is no number from 1 to 65535");
        r.port = static_cast<std::uint16_t>(value);
    }
    r.host = std::string(host);
    r.ok = true;
    return r;
}

std::string UrlText(const HostSetting& setting) {
    // The scheme is written anew in lower case, and a fragment is gone, since parsing dropped it.
    return (setting.tls ? "https://" : "http://") + setting.authority + setting.path;
}

std::string ShownSetting(std::string_view setting) {
    // User information is most often a password or a token: it never goes to a label, a
    // terminal or a journal.
    const std::size_t start = setting.find("://");
    if (start == std::string_view::npos)
        return std::string(setting);
    const std::size_t authority = start + 3;
    // When no delimiter follows, find_first_of gives npos, the largest value, and min turns it
    // into the length.
    const std::size_t end = std::min(setting.find_first_of("/?#", authority), setting.size());
    const std::size_t at = setting.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority)
        return std::string(setting);
    return std::string(setting.substr(0, authority)) + "***" + std::string(setting.substr(at));
}

std::string RefusalText(std::string_view setting, const HostSetting& parsed) {
    // Goes through ShownSetting so that a URL refused for its user information does not repeat the
    // password in the message.
    return "the host \"" + ShownSetting(setting) + "\" is not asked: " + parsed.refusal;
}

std::string HttpStatusText(int status, std::string_view reason) {
    std::string text = "HTTP " + std::to_string(status);
    // Without a reason the text ends at the number, "HTTP 404", with no trailing space.
    if (!reason.empty()) {
        text += ' ';
        text += reason;
    }
    return text;
}

std::string RequestText(std::string_view host) {
    std::string r;
    r.reserve(400);
    r += "GET /final HTTP/1.1\r\n";
    r += "Accept: */*\r\n";
    r += "Referer: http://";
    r += host;
    r += "/final\r\n";
    r += "Accept -Language: ru\r\n";
    r += "Accept -Encoding: gzip , deflate\r\n";
    r += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Avant Browser; "
         ".NET CLR 2.0.50727; .NET CLR 3.0.04506.30)\r\n";
    r += "Host: ";
    r += host;
    r += "\r\n";
    r += "Connection: Keep -Alive\r\n";
    // The Connection line has already ended itself, so the first pair here is the blank line that
    // closes the headers.
    r += "\r\n\r\n\r\n";
    return r;
}

std::string RequestText(const HostSetting& setting) {
    // Passes authority rather than host, which would lose the port and the IPv6 brackets.
    return RequestText(setting.authority);
}

std::string ProgressText(double seconds, char decimalSeparator) {
    // "Получение ... (" in Windows-1251.
    std::string text = "\xCF\xEE\xEB\xF3\xF7\xE5\xED\xE8\xE5 ... (";
    // Three decimals: 1.5 seconds with ',' ends the text in "(1,500)".
    AppendFixed(text, seconds, decimalSeparator, 3);
    text += ')';
    return text;
}

// A \x escape takes in every hex digit that follows it, so text placed right after one must not
// begin with 0-9 or a-f in either case.
std::string ErrorText(std::string_view description) {
    // "Ошибко!, " in Windows-1251.
    std::string text = "\xCE\xF8\xE8\xE1\xEA\xEE!, ";
    text += description;
    return text;
}
