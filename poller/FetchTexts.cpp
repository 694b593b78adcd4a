#include "poller/FetchTexts.h"

#include "logs/NumberText.h"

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
    r += "\r\n\r\n\r\n";
    return r;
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
