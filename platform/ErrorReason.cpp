/*
 * Translates an error sentence by recognising its parts. Sentences about the log lock are handled
 * first, and their inner reason goes through RussianReason again. Otherwise a known prefix is cut
 * from the front and a known reason from the end, and what lies between, usually a file name, is
 * kept. Text that matches nothing passes through unchanged apart from its decoding.
 */
#include "platform/ErrorReason.h"

#include <cerrno>
#include <cstring>

QString RussianReason(std::string_view error) {
    // The first match wins, so the longer "cannot write a temporary file beside " must stand ahead
    // of "cannot write ", which would otherwise take it and leave the remainder in English.
    static const struct {
        std::string_view english;
        const char* russian;
    } kPrefixes[] = {
        {"cannot write a temporary file beside ", "не удалось записать временный файл рядом с "},
        {"cannot create a file beside ", "не удалось создать файл рядом с "},
        {"cannot open: ", "не открывается: "},
        {"cannot lock: ", "не блокируется: "},
        {"cannot write ", "не удалось записать "},
        {"cannot replace ", "не удалось заменить "},
        {"not a regular file: ", "не обычный файл: "},
    };
    // Keyed by error number because the English side is asked of strerror at run time, which keeps
    // it equal to the C library's own wording.
    static const struct {
        int number;
        const char* russian;
    } kErrors[] = {
        {ENOENT, "нет такого файла или папки"},
        {EACCES, "нет доступа"},
        {EPERM, "нет доступа"},
        {ENOSPC, "нет места на диске"},
        {EDQUOT, "превышена квота диска"},
        {EISDIR, "это папка"},
    };
    static const struct {
        std::string_view english;
        const char* russian;
    } kOwnReasons[] = {
        {"not a regular file", "не обычный файл"},
        {"read failed", "ошибка чтения"},
        {"a symbolic link, not followed", "символическая ссылка, по ней не переходят"},
    };
    // The log lock's own sentences: "the log lock PATH is held by another program (process
    // N)" and "the log lock PATH cannot be used: REASON".
    static constexpr std::string_view kLock = "the log lock ";
    static constexpr std::string_view kHeld = " is held by another program";
    static constexpr std::string_view kUnusable = " cannot be used: ";
    if (error.starts_with(kLock)) {
        const std::string_view rest = error.substr(kLock.size());
        // Paths are bytes in the local encoding, unlike the UTF-8 literals of the tables.
        const auto local = [](std::string_view t) {
            return QString::fromLocal8Bit(t.data(), static_cast<qsizetype>(t.size()));
        };
        if (const auto at = rest.find(kUnusable); at != std::string_view::npos)
            return QStringLiteral("блокировка логов %1 не годится: %2")
                .arg(local(rest.substr(0, at)), RussianReason(rest.substr(at + kUnusable.size())));
        if (const auto at = rest.find(kHeld); at != std::string_view::npos) {
            QString text = QStringLiteral("блокировку логов %1 держит другая программа")
                               .arg(local(rest.substr(0, at)));
            std::string_view after = rest.substr(at + kHeld.size());
            // The opening part is 10 characters and the closing bracket 1, so " (process 4711)",
            // 15 long, leaves 15 - 11 = 4 characters: "4711".
            if (after.starts_with(" (process ") && after.ends_with(")"))
                text +=
                    QStringLiteral(" (процесс %1)").arg(local(after.substr(10, after.size() - 11)));
            return text;
        }
    }
    std::string_view rest = error;
    QString text;
    for (const auto& p : kPrefixes)
        if (rest.starts_with(p.english)) {
            text = QString::fromUtf8(p.russian);
            rest.remove_prefix(p.english.size());
            break;
        }
    QString reason;
    std::string_view head = rest;
    for (const auto& e : kErrors) {
        const std::string_view system = std::strerror(e.number);
        if (rest.ends_with(system)) {
            reason = QString::fromUtf8(e.russian);
            // For "cannot open: a.txt: No such file or directory" the prefix is already gone, the
            // head becomes "a.txt: ", and the result reads "не открывается: a.txt: нет такого
            // файла или папки".
            head = rest.substr(0, rest.size() - system.size());
            break;
        }
    }
    // These must equal the whole remaining text, not just its end, so the head is emptied or the
    // English would be shown beside the Russian.
    if (reason.isEmpty())
        for (const auto& o : kOwnReasons)
            if (rest == o.english) {
                reason = QString::fromUtf8(o.russian);
                head = {};
                break;
            }
    return text + QString::fromLocal8Bit(head.data(), static_cast<qsizetype>(head.size())) + reason;
}
