#include "logs/ReasonText.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace {

struct ErrorWords {
    int error;
    const char* russian;
};

// The errors a file, a socket or a started program can meet here. Not strerror_l with a
// Russian locale: a minimal machine has none, and then the English would come back.
constexpr ErrorWords kErrors[] = {
    {ENOENT, "нет такого файла или папки"},
    {EACCES, "нет доступа"},
    {EPERM, "нет доступа"},
    {ENOSPC, "нет места на диске"},
    {EDQUOT, "превышена квота диска"},
    {EISDIR, "это папка"},
    {ENOTDIR, "часть пути не папка"},
    {EEXIST, "файл уже есть"},
    {EROFS, "диск только для чтения"},
    {EIO, "ошибка ввода-вывода"},
    {ELOOP, "петля символических ссылок"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {EFBIG, "файл слишком велик"},
    {ETXTBSY, "файл занят"},
    {EBUSY, "устройство или ресурс заняты"},
    {EXDEV, "файлы на разных дисках"},
    {ENOTEMPTY, "папка не пуста"},
    {ENXIO, "нет такого устройства или адреса"},
    {ENODEV, "нет такого устройства"},
    {EINVAL, "недопустимый аргумент"},
    {ENOMEM, "не хватает памяти"},
    {EAGAIN, "ресурс временно недоступен"},
    {EINTR, "прервано сигналом"},
    {EPIPE, "канал закрыт с другого конца"},
    {EBADF, "неверный дескриптор файла"},
    {ENOLCK, "нет свободных блокировок"},
    {EOVERFLOW, "значение слишком велико"},
    {ESTALE, "дескриптор файла устарел"},
    {ENOEXEC, "файл не исполняемый"},
    {E2BIG, "слишком длинный список аргументов"},
    {ESRCH, "нет такого процесса"},
    {ENOSYS, "функция не реализована"},
    {EOPNOTSUPP, "операция не поддерживается"},
    {EADDRINUSE, "адрес уже используется"},
    {EADDRNOTAVAIL, "адрес недоступен"},
    {ECONNREFUSED, "в соединении отказано"},
    {ECONNRESET, "соединение сброшено другой стороной"},
    {ECONNABORTED, "соединение прервано"},
    {ETIMEDOUT, "время ожидания истекло"},
    {EHOSTUNREACH, "узел недоступен"},
    {ENETUNREACH, "сеть недоступна"},
    {ENETDOWN, "сеть не работает"},
    {ENOTCONN, "нет соединения"},
    {EPROTO, "ошибка протокола"},
};

// Our own short reasons.
constexpr struct {
    std::string_view english;
    const char* russian;
} kOwnReasons[] = {
    {"not a regular file", "не обычный файл"},
    {"read failed", "ошибка чтения"},
    {"a symbolic link, not followed", "символическая ссылка, по ней не переходят"},
    {"there is none", "его нет"},
    {"out of memory", "не хватает памяти"},
    {"cannot write the new delta log", "не удалось записать новый лог изменений"},
    {"the log lock was still held at the end", "блокировка логов так и не освободилась"},
    {"the merge wrote a line that does not read back",
     "сведение записало строку, которая не читается"},
};

// Our sentences: "{}" is a name kept as it is, "{R}" a reason put into Russian in its turn.
constexpr struct {
    std::string_view english;
    std::string_view russian;
} kSentences[] = {
    {"the log lock {} is held by another program (process {})",
     "блокировку логов {} держит другая программа (процесс {})"},
    {"the log lock {} is held by another program", "блокировку логов {} держит другая программа"},
    {"the log lock {} cannot be used: {R}", "блокировка логов {} не годится: {R}"},
    {"cannot write a temporary file beside {}: {R}",
     "не удалось записать временный файл рядом с {}: {R}"},
    {"cannot create a file beside {}: {R}", "не удалось создать файл рядом с {}: {R}"},
    {"cannot open: {R}", "не открывается: {R}"},
    {"cannot lock: {R}", "не блокируется: {R}"},
    {"cannot cut back a part line: {R}", "не удалось отрезать часть строки: {R}"},
    // Said where the words around it already tell that a write failed.
    {"cannot write: {R}", "{R}"},
    {"{R}; a part line waits to be cut off", "{R}; часть строки ждёт, чтобы её отрезали"},
    {"a part line of a failed append stays, other lines came after it: {}",
     "часть строки от неудавшейся записи осталась, за ней уже есть другие строки: {}"},
    {"a part line without its line end was cut off: {}",
     "часть строки без конца строки отрезана: {}"},
    {"cannot write {}: {R}", "не удалось записать {}: {R}"},
    {"cannot replace {}: {R}", "не удалось заменить {}: {R}"},
    {"cannot read {}: {R}", "не удалось прочитать {}: {R}"},
    {"cannot create {}: {R}", "не удалось создать {}: {R}"},
    {"cannot lock {}: {R}", "не удалось заблокировать {}: {R}"},
    {"not a regular file: {}", "не обычный файл: {}"},
};

struct Piece {
    bool hole;
    bool reason;
    std::string_view literal;
};

std::vector<Piece> Pieces(std::string_view pattern) {
    std::vector<Piece> pieces;
    while (!pattern.empty()) {
        const std::size_t at = pattern.find('{');
        if (at == std::string_view::npos) {
            pieces.push_back({false, false, pattern});
            break;
        }
        if (at > 0)
            pieces.push_back({false, false, pattern.substr(0, at)});
        const std::size_t close = pattern.find('}', at);
        pieces.push_back({true, pattern.substr(at, close - at + 1) == "{R}", {}});
        pattern.remove_prefix(close + 1);
    }
    return pieces;
}

// A reason that is one of ours, or a sentence of ours (by its first words), without
// reading it through: a name that holds ": " must not be cut there.
bool Known(std::string_view reason);

// Fills holes with what the text holds in their places; a hole takes the shortest stretch
// that lets the rest match. With knownReasons, a match counts only when every reason in it
// is known. A hole is tried at a bounded number of places, so no name makes this slow.
bool Match(const std::vector<Piece>& pieces, std::size_t i, std::string_view text,
           std::vector<std::string_view>& holes, bool knownReasons) {
    if (i == pieces.size())
        return text.empty();
    const Piece& p = pieces[i];
    if (!p.hole)
        return text.starts_with(p.literal) &&
               Match(pieces, i + 1, text.substr(p.literal.size()), holes, knownReasons);
    if (i + 1 == pieces.size()) {
        holes.push_back(text);
        if (!text.empty() && (!knownReasons || !p.reason || Known(text)))
            return true;
        holes.pop_back();
        return false;
    }
    constexpr int kPlacesTried = 64;
    const std::string_view next = pieces[i + 1].literal;
    int tried = 0;
    for (std::size_t at = text.find(next, 1); at != std::string_view::npos && tried < kPlacesTried;
         at = text.find(next, at + 1), ++tried) {
        holes.push_back(text.substr(0, at));
        if ((!knownReasons || !p.reason || Known(text.substr(0, at))) &&
            Match(pieces, i + 1, text.substr(at), holes, knownReasons))
            return true;
        holes.pop_back();
    }
    return false;
}

std::string Translated(std::string_view english, int depth);

// Both forms of every sentence hold their holes in the same order.
std::string Filled(std::string_view pattern, const std::vector<std::string_view>& holes,
                   int depth) {
    std::string out;
    std::size_t hole = 0;
    for (const Piece& p : Pieces(pattern)) {
        if (!p.hole)
            out += p.literal;
        else if (p.reason)
            out += Translated(holes[hole++], depth + 1);
        else
            out += holes[hole++];
    }
    return out;
}

// Our own short reasons and the C library's words, in whatever language it speaks here.
std::optional<std::string> ShortReason(std::string_view english) {
    for (const auto& o : kOwnReasons)
        if (english == o.english)
            return o.russian;
    // strerror_r (GNU's) writes an unknown number's text into the buffer given, not into one
    // that all threads share.
    constexpr int kLastError = 200;
    for (int e = 1; e <= kLastError; ++e) {
        char buffer[128];
        if (english == strerror_r(e, buffer, sizeof buffer))
            return SystemErrorText(e);
    }
    if (constexpr std::string_view kUnknown = "Unknown error "; english.starts_with(kUnknown))
        return "системная ошибка " + std::string(english.substr(kUnknown.size()));
    return std::nullopt;
}

bool Known(std::string_view reason) {
    if (ShortReason(reason))
        return true;
    for (const auto& s : kSentences) {
        const std::string_view head = s.english.substr(0, s.english.find('{'));
        if (!head.empty() && reason.starts_with(head))
            return true;
    }
    return false;
}

std::string Translated(std::string_view english, int depth) {
    if (std::optional<std::string> reason = ShortReason(english))
        return *reason;
    // Reasons inside reasons go a few deep at most.
    constexpr int kDeepest = 4;
    if (depth > kDeepest)
        return std::string(english);
    for (const bool knownReasons : {true, false})
        for (const auto& s : kSentences) {
            const std::vector<Piece> pieces = Pieces(s.english);
            std::vector<std::string_view> holes;
            if (Match(pieces, 0, english, holes, knownReasons))
                return Filled(s.russian, holes, depth);
        }
    return std::string(english);
}

}  // namespace

std::string SystemErrorText(int error) {
    for (const ErrorWords& e : kErrors)
        if (e.error == error)
            return e.russian;
    return "системная ошибка " + std::to_string(error);
}

std::string ReasonText(std::string_view english) {
    return Translated(english, 0);
}
