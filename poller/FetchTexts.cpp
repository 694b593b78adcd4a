#include "poller/FetchTexts.h"

#include "logs/NumberText.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

HostSetting ParseHostSetting(std::string_view setting) {
    HostSetting r;
    r.authority = std::string(setting);
    while (!setting.empty() && setting.front() == ' ')
        setting.remove_prefix(1);
    while (!setting.empty() && setting.back() == ' ')
        setting.remove_suffix(1);
    if (const auto scheme = setting.find("://"); scheme != std::string_view::npos) {
        if (StartsWithNoCase(setting, "https://")) {
            r.tls = true;
            r.port = 443;
        } else if (!StartsWithNoCase(setting, "http://")) {
            return r;
        }
        setting.remove_prefix(scheme + 3);
        if (!setting.empty() && setting.back() == '/')
            setting.remove_suffix(1);
        if (setting.find_first_of("/?# ") != std::string_view::npos)
            return r;
        r.authority = std::string(setting);
    }
    std::string_view host = setting, port;
    if (!setting.empty() && setting.front() == '[') {
        const auto close = setting.find(']');
        if (close == std::string_view::npos)
            return r;
        host = setting.substr(1, close - 1);
        const std::string_view rest = setting.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return r;
            port = rest.substr(1);
            if (port.empty())
                return r;
        }
    } else {
        const auto colon = setting.rfind(':');
        // A second colon means a bare IPv6 address, which has no port.
        if (colon != std::string_view::npos && setting.find(':') == colon) {
            host = setting.substr(0, colon);
            port = setting.substr(colon + 1);
            if (port.empty())
                return r;
        }
    }
    if (host.empty())
        return r;
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9' || value > 65535)
                return r;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return r;
        r.port = static_cast<std::uint16_t>(value);
    }
    r.host = std::string(host);
    r.ok = true;
    return r;
}

std::string RequestText(std::string_view host, std::string_view scheme) {
    std::string r;
    r.reserve(400);
    r += "GET /final HTTP/1.1\r\n";
    r += "Accept: */*\r\n";
    r += "Referer: ";
    r += scheme;
    r += "://";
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
    r += "\r\n\r\n\r\n";
    return r;
}

std::string RequestText(const HostSetting& setting) {
    return RequestText(setting.authority, setting.tls ? "https" : "http");
}

std::string ProgressText(double seconds, char decimalSeparator) {
    // "Получение ... (" in Windows-1251.
    std::string text = "\xCF\xEE\xEB\xF3\xF7\xE5\xED\xE8\xE5 ... (";
    AppendFixed(text, seconds, decimalSeparator, 3);
    text += ')';
    return text;
}

std::string ErrorText(std::string_view description) {
    // "Ошибко!, " in Windows-1251.
    std::string text = "\xCE\xF8\xE8\xE1\xEA\xEE!, ";
    text += description;
    return text;
}
