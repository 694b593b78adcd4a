/*
 * Turns a merge's result into the Russian text shown to the user. MergeResultMessage picks one
 * builder by status, and the builders share the helpers that decode file names, shorten log lines
 * and word the reasons for errors. Every failure text says the delta log is unchanged, so a caller
 * must leave the old file in place for any status but Merged.
 */
#include "merger/MergeTexts.h"

#include <string>

#include <QFile>

#include "logs/LogLine.h"
#include "platform/AnsiText.h"
#include "platform/ErrorReason.h"

namespace {

const QString kDeltaLog = QString::fromLatin1(kDeltaLogName);

// A line of a log as the user can read it in a message: fields apart, not too long.
QString Shown(const std::string& lineText) {
    // Tabs are widened before the length is measured, so the limit applies to what is seen: a text
    // of 200 characters becomes 160 and the ellipsis.
    QString text = FromAnsi(lineText);
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    constexpr qsizetype kLongest = 160;
    if (text.size() > kLongest)
        text = text.left(kLongest) + QStringLiteral("…");
    return text;
}

// Why a file could not be read or written, on a paragraph of its own.
QString Reason(const std::string& error) {
    QString text = RussianReason(error);
    // An empty reason has no first character to raise.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString Decoded(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// Skipped files do not make the merge a failure; they are listed under the success line, one to a
// line.
QString SuccessText(const MergeResult& result) {
    QString text = QStringLiteral("Сведение прошло успешно!");
    if (!result.unreadableFiles.empty()) {
        text += QStringLiteral("\n\nНе удалось прочитать, пропущены:");
        for (const std::string& name : result.unreadableFiles)
            text += QStringLiteral("\n") + Decoded(name);
    }
    return text;
}

QString UnreadableText(const MergeResult& result) {
    // The last two values go in through one arg call, so a marker such as %4 inside the log line
    // itself stays as it is.
    return QStringLiteral(
               "Сведение не выполнено: в файле %1 не читается строка %2:\n\n%3\n\n"
               "Файл %4 не изменён.")
        .arg(Decoded(result.file))
        .arg(result.lineNumber)
        .arg(Shown(result.lineText), kDeltaLog);
}

QString WriteFailedText(const MergeResult& result) {
    return QStringLiteral(
               "Сведение не выполнено: не удалось записать файл %1.\n\n%2\n\n"
               "Прежний файл %1 не изменён.")
        .arg(kDeltaLog, Reason(result.error));
}

QString FileUnreadableText(const MergeResult& result) {
    return QStringLiteral(
               "Сведение не выполнено: не удалось прочитать файл %1.\n\n%2\n\n"
               "Файл %3 не изменён.")
        .arg(Decoded(result.file), Reason(result.error), kDeltaLog);
}

QString LockFailedText(const MergeResult& result) {
    return QStringLiteral(
               "Сведение не выполнено: нет блокировки логов %1, без неё опрос может потерять "
               "строки.\n\n%2\n\nФайл %3 не изменён.")
        .arg(Decoded(result.file), Reason(result.error), kDeltaLog);
}

QString NotLogsText(const MergeResult& result) {
    QString text = QStringLiteral(
        "Сведение не выполнено: отмеченные файлы не являются логами Kordaxi — в них нет ни "
        "строки заголовка, ни одной читаемой записи:\n");
    for (const std::string& name : result.notLogFiles)
        text += QStringLiteral("\n") + Decoded(name);
    // arg works on the closing sentence alone, before it is joined on, so percent signs in the
    // listed names are not taken for markers.
    return text + QStringLiteral("\n\nФайл %1 не изменён.").arg(kDeltaLog);
}

}  // namespace

MergeMessage MergeResultMessage(const MergeResult& result) {
    switch (result.status) {
        case MergeResult::Status::Merged:
            return {true, SuccessText(result)};
        case MergeResult::Status::Unreadable:
            return {false, UnreadableText(result)};
        case MergeResult::Status::WriteFailed:
            return {false, WriteFailedText(result)};
        case MergeResult::Status::NotLogs:
            return {false, NotLogsText(result)};
        case MergeResult::Status::FileUnreadable:
            return {false, FileUnreadableText(result)};
        case MergeResult::Status::LockFailed:
            return {false, LockFailedText(result)};
    }
    // Reached only by a status outside the cases above: not merged, with an empty text.
    return {};
}
