/*
 * Turns a host setting into the parts a fetch needs and builds the texts around it: the fixed
 * request, the progress line, and the refusal, status and error messages. The parser's result
 * feeds UrlText for a URL, RequestText for a bare setting and RefusalText for one that is turned
 * down. No function keeps state between calls, so the only order to respect is parsing before the
 * functions that take a HostSetting.
 */
#include "poller/FetchTexts.h"

#include "logs/NumberText.h"
#include "platform/TextSearch.h"
#include "support/TextTrim.h"
#include "support/UrlParts.h"

namespace {

// None gives an empty string; the parser tests for it first, so a refusal taken from here has
// words.
const char* AuthorityReason(AuthorityFault fault) {
    switch (fault) {
        case AuthorityFault::NoClosingBracket:
            return "у адреса IPv6 нет закрывающей ']'";
        case AuthorityFault::AfterBracket:
            return "за адресом IPv6 идёт не порт";
        case AuthorityFault::EmptyPort:
            return "порт пуст";
        case AuthorityFault::NoHost:
            return "в нём нет узла";
        case AuthorityFault::BadPort:
            return "порт не число от 1 до 65535";
        case AuthorityFault::None:
            break;
    }
    return "";
}

// A URL's scheme is case-blind.
bool SchemeIs(std::string_view scheme, std::string_view name) {
    // The sizes must match too: a prefix test alone would accept "httpx" as "http".
    return scheme.size() == name.size() && StartsWithNoCase(scheme, name);
}

constexpr char kUserInfoRefusal[] = "данные пользователя (user:password@) с запросом не посылаются";

}  // namespace

// ok turns true only at the last step, so an early return needs to set nothing but refusal.
HostSetting ParseHostSetting(std::string_view setting) {
    HostSetting r;
    // Copied before trimming: a bare setting keeps its outer spaces here, while the parsing below
    // works on the trimmed view.
    r.authority = std::string(setting);
    setting = Trim(setting, " ");
    std::string_view authority = setting;
    if (const auto scheme = SchemeEnd(setting); scheme != std::string_view::npos) {
        r.url = true;
        if (setting.substr(scheme, 3) != "://") {
            r.refusal = "адрес URL начинается с http:// или https://";
            return r;
        }
        // Dereferenced without a test, so the "://" check has to stay ahead of it.
        const UrlParts url = *SplitUrl(setting);
        if (SchemeIs(url.scheme, "https")) {
            r.tls = true;
            // Only a default: a port written in the URL replaces it near the end. Plain http keeps
            // the member's 80.
            r.port = 443;
        } else if (!SchemeIs(url.scheme, "http")) {
            r.refusal = "схема \"" + std::string(url.scheme) + "\" не http и не https";
            return r;
        }
        if (url.hasUserInfo) {
            r.refusal = kUserInfoRefusal;
            return r;
        }
        for (const char c : url.hostPort) {
            // Where char is signed, a Windows-1251 letter such as 0xCF would be negative and pass
            // for a control character; unsigned, it is 207 and gets through.
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7F ||
                std::string_view("\"<>\\^`{|}%").find(c) != std::string_view::npos) {
                r.refusal = "в имени узла знак, которого URL там не допускает";
                return r;
            }
        }
        // Nothing after '#' is ever sent.
        for (const char c : url.path) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u == 0x7F) {
                r.refusal = "в пути пробел или управляющий знак";
                return r;
            }
        }
        // An empty path becomes "/final" and "?a=1" becomes "/final?a=1"; "/" or "/x" stays as
        // written.
        r.path = url.path.empty() || url.path.front() == '?' ? "/final" + std::string(url.path)
                                                             : std::string(url.path);
        // From here both forms take the same route through SplitHostPort.
        authority = url.hostPort;
        r.authority = std::string(authority);
    } else if (authority.find('@') != std::string_view::npos) {
        // The bare request has no place for it either.
        r.refusal = kUserInfoRefusal;
        return r;
    }
    const HostPort split = SplitHostPort(authority);
    if (split.fault == AuthorityFault::NoHost && !r.url) {
        // A bare setting that names no host fails at the fetch, like a host that is not found.
        return r;
    }
    if (split.fault != AuthorityFault::None) {
        r.refusal = AuthorityReason(split.fault);
        return r;
    }
    // Without brackets the end of "::1:80" could be a port or part of the address. The bare form
    // lets such an address through.
    if (split.bareV6 && r.url) {
        r.refusal = "адресу IPv6 в URL нужны скобки, [::1]";
        return r;
    }
    // With no port given, the default set earlier stands: 443 for https, otherwise 80.
    if (split.hasPort)
        r.port = split.port;
    r.host = std::string(split.host);
    r.ok = true;
    return r;
}

std::string UrlText(const HostSetting& setting) {
    return (setting.tls ? "https://" : "http://") + setting.authority + setting.path;
}

std::string ShownSetting(std::string_view setting) {
    // User information is most often a password or a token: it never goes to a label, a
    // terminal or a journal.
    return MaskUserInfo(setting);
}

// Masks the raw setting and not parsed.authority, which for a refused bare setting still holds the
// user information.
std::string RefusalText(std::string_view setting, const HostSetting& parsed) {
    return "хост \"" + ShownSetting(setting) + "\" не опрашивается: " + parsed.refusal;
}

std::string HttpStatusText(int status, std::string_view reason) {
    static constexpr struct {
        int status;
        const char* russian;
    } kStatuses[] = {
        {300, "несколько вариантов"},
        {301, "перемещено навсегда"},
        {302, "временно в другом месте"},
        {303, "смотрите другой адрес"},
        {304, "не изменено"},
        {305, "нужен прокси"},
        {307, "временно перемещено"},
        {308, "перемещено навсегда"},
        {400, "неверный запрос"},
        {401, "нужен вход"},
        {402, "нужна оплата"},
        {403, "доступ запрещён"},
        {404, "страница не найдена"},
        {405, "метод не разрешён"},
        {406, "нет подходящего вида ответа"},
        {407, "прокси требует входа"},
        {408, "сервер не дождался запроса"},
        {409, "конфликт"},
        {410, "страницы больше нет"},
        {411, "нужна длина"},
        {412, "условие не выполнено"},
        {413, "запрос слишком велик"},
        {414, "адрес слишком длинный"},
        {415, "вид данных не поддерживается"},
        {416, "диапазон недостижим"},
        {417, "ожидание не выполнимо"},
        {421, "запрос не тому серверу"},
        {422, "запрос не обработать"},
        {425, "слишком рано"},
        {426, "нужен другой протокол"},
        {428, "нужно условие"},
        {429, "слишком много запросов"},
        {431, "заголовки слишком велики"},
        {451, "недоступно по закону"},
        {500, "внутренняя ошибка сервера"},
        {501, "не реализовано"},
        {502, "ошибка шлюза"},
        {503, "сервис недоступен"},
        {504, "шлюз не дождался ответа"},
        {505, "версия HTTP не поддерживается"},
        {507, "на сервере нет места"},
        {508, "петля на сервере"},
        {511, "нужен вход в сеть"},
    };
    std::string text = "HTTP " + std::to_string(status);
    // A status in the table ignores the server's reason. One that is absent, with an empty reason,
    // stays just "HTTP 599".
    for (const auto& s : kStatuses)
        if (s.status == status)
            return text + ": " + s.russian;
    // A status of its own: the server's words, as a name.
    if (!reason.empty())
        text += " \"" + std::string(reason) + "\"";
    return text;
}

std::string RequestText(std::string_view host) {
    std::string r;
    // The fixed text is 280 bytes and the host goes in twice, so a host of up to 60 characters
    // fits without the string growing.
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
    r += "\r\n\r\n\r\n";
    return r;
}

// Passes authority, not host, so that a port or brackets in the setting reach the Referer and Host
// lines. tls and path are not looked at, hence bare settings only.
std::string RequestText(const HostSetting& setting) {
    return RequestText(setting.authority);
}

std::string ProgressText(double seconds, char decimalSeparator) {
    // "Получение ... (" in Windows-1251.
    std::string text = "\xCF\xEE\xEB\xF3\xF7\xE5\xED\xE8\xE5 ... (";
    // Three decimals: 1.5 seconds with a comma as separator ends the text in "(1,500)".
    AppendFixed(text, seconds, decimalSeparator, 3);
    text += ')';
    return text;
}

std::string ErrorText(std::string_view description) {
    // "Ошибко!, " in Windows-1251.
    std::string text = "\xCE\xF8\xE8\xE1\xEA\xEE!, ";
    // Appended byte for byte, so the description must already be in Windows-1251.
    text += description;
    return text;
}
