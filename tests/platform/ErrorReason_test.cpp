/*
 * Checks how error reasons are turned into Russian, from two sides. RussianReason and ReasonText
 * get a finished English text, the program's own or strerror's, and have to recognise its
 * sentences, keep the names in them and translate what follows the colon. SystemErrorText,
 * SocketReason, NetworkReason and ProcessReason start from a code instead. IsRussian is applied to
 * the table of texts and to whole ranges of Qt codes, so an untranslated reason is noticed even
 * where no exact wording is listed.
 */
#include "platform/ErrorReason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "logs/ReasonText.h"
#include "tests/common/RussianText.h"

namespace {

// Takes the library's own words at run time, so the tables do not depend on how one C library
// phrases an error.
std::string System(int error) {
    return std::strerror(error);
}

}  // namespace

// The cases go from bare reasons to sentences with a path, then to sentences nested in others. In
// "cannot write /w/a.log: " with a system reason, the frame and the reason are translated
// separately and the path between them is carried over unchanged.
TEST(ErrorReason, OurWordsAndTheSystemsReasonsReadInRussian) {
    const struct {
        std::string error;
        const char* russian;
    } cases[] = {
        {System(ENOENT), "нет такого файла или папки"},
        {System(EACCES), "нет доступа"},
        {System(EPERM), "нет доступа"},
        {System(ENOSPC), "нет места на диске"},
        {System(EDQUOT), "превышена квота диска"},
        {System(EISDIR), "это папка"},
        {System(EROFS), "диск только для чтения"},
        {System(EADDRINUSE), "адрес уже используется"},
        {System(ECONNREFUSED), "в соединении отказано"},
        {System(EIO), "ошибка ввода-вывода"},
        {"not a regular file", "не обычный файл"},
        {"read failed", "ошибка чтения"},
        {"out of memory", "не хватает памяти"},
        {"cannot write the new delta log", "не удалось записать новый лог изменений"},
        {"the merge wrote a line that does not read back",
         "сведение записало строку, которая не читается"},
        {"the log lock was still held at the end", "блокировка логов так и не освободилась"},
        {"a part line without its line end was cut off: \"27.09.2007\\t22\"",
         "часть строки без конца строки отрезана: \"27.09.2007\\t22\""},
        {"not a regular file: /w/readme.txt", "не обычный файл: /w/readme.txt"},
        {"cannot write /w/a.log: " + System(ENOSPC),
         "не удалось записать /w/a.log: нет места на диске"},
        {"cannot write a temporary file beside /w/d.log: " + System(ENOSPC),
         "не удалось записать временный файл рядом с /w/d.log: нет места на диске"},
        {"cannot create a file beside /ro/readme.txt: " + System(EACCES),
         "не удалось создать файл рядом с /ro/readme.txt: нет доступа"},
        {"cannot replace /w/d.log: " + System(EISDIR), "не удалось заменить /w/d.log: это папка"},
        {"cannot read /c/HKEY_CURRENT_USER.reg: " + System(EACCES),
         "не удалось прочитать /c/HKEY_CURRENT_USER.reg: нет доступа"},
        // The appender's reason goes into texts that already say a write failed.
        {"cannot write: " + System(ENOSPC), "нет места на диске"},
        {"cannot write: " + System(EIO) + "; a part line waits to be cut off",
         "ошибка ввода-вывода; часть строки ждёт, чтобы её отрезали"},
        {"the log lock /w/.Kordaxi_Project.lock cannot be used: cannot open: " + System(EACCES),
         "блокировка логов /w/.Kordaxi_Project.lock не годится: не открывается: нет доступа"},
        {"the log lock /w/.Kordaxi_Project.lock cannot be used: a symbolic link, not followed",
         "блокировка логов /w/.Kordaxi_Project.lock не годится: символическая ссылка, по ней не "
         "переходят"},
        {"the log lock /w/.Kordaxi_Project.lock is held by another program (process 4242)",
         "блокировку логов /w/.Kordaxi_Project.lock держит другая программа (процесс 4242)"},
        {"the log lock /w/.Kordaxi_Project.lock is held by another program",
         "блокировку логов /w/.Kordaxi_Project.lock держит другая программа"},
        // A name that holds the sentence's own words stays whole.
        {"cannot write /w/x: y.log: " + System(ENOSPC),
         "не удалось записать /w/x: y.log: нет места на диске"},
        {"", ""},
    };
    // Each text is read twice, once for the exact wording and once for IsRussian. The second check
    // has to accept the Latin letters of paths, and the empty reason, which stays empty.
    for (const auto& c : cases) {
        EXPECT_EQ(RussianReason(c.error), QString::fromUtf8(c.russian)) << c.error;
        EXPECT_TRUE(IsRussian(RussianReason(c.error).toStdString()));
    }
}

// An error with no translation must still be identifiable, so its number is shown in place of
// words.
TEST(ErrorReason, AnErrorWithoutWordsOfItsOwnKeepsItsNumber) {
    EXPECT_EQ(SystemErrorText(ENOTRECOVERABLE),
              "системная ошибка " + std::to_string(ENOTRECOVERABLE));
    // Only the library's text is passed in, not the code, so the number has to be recovered from
    // that text. The same holds for 4321 below, which is told by its number alone.
    EXPECT_EQ(RussianReason(System(ENOTRECOVERABLE)),
              QStringLiteral("системная ошибка %1").arg(ENOTRECOVERABLE));
    EXPECT_EQ(RussianReason(System(4321)), QStringLiteral("системная ошибка 4321"));
    // Words that are none of ours stay as they are.
    EXPECT_EQ(RussianReason("/w/a.log"), QStringLiteral("/w/a.log"));
}

TEST(ErrorReason, ANameMadeOfOurOwnSentencesIsReadThroughOnce) {
    // Each "cannot write NAME: " could be cut at every ": " after it; the reading stays one.
    std::string nested;
    // Forty sentences in a row give forty places to cut. If every level tried all later cuts
    // afresh, the work would about double with each level, to the order of 2 to the power 40, and
    // the test would not end in useful time.
    for (int i = 0; i < 40; ++i)
        nested += "cannot write /w/" + std::to_string(i) + ": ";
    const std::string told = ReasonText(nested + "zzz");
    // rfind with position 0 matches only at the very start, so this asks whether the text begins
    // with these words.
    EXPECT_EQ(told.rfind("не удалось записать /w/0: не удалось записать /w/1: ", 0), 0u) << told;
    EXPECT_TRUE(told.ends_with("/w/39: zzz")) << told;
    // The same nesting with a known reason at its end, since an ending that can be translated must
    // not set off repeated readings either.
    EXPECT_EQ(ReasonText(nested + std::strerror(ENOSPC)).rfind("не удалось записать /w/0: ", 0),
              0u);
}

// The functions get only Qt's code, not its error string, so the wording does not depend on the
// language Qt itself uses.
TEST(ErrorReason, QtsErrorsAreToldByTheirCodes) {
    const struct {
        QString reason;
        const char* russian;
    } cases[] = {
        {SocketReason(QAbstractSocket::ConnectionRefusedError), "в соединении отказано"},
        {SocketReason(QAbstractSocket::AddressInUseError), "адрес уже используется"},
        {SocketReason(QAbstractSocket::UnknownSocketError), "неизвестная ошибка сокета (-1)"},
        {NetworkReason(QNetworkReply::InsecureRedirectError), "перенаправление с HTTPS на HTTP"},
        {NetworkReason(QNetworkReply::TooManyRedirectsError), "слишком много перенаправлений"},
        {NetworkReason(QNetworkReply::HostNotFoundError), "узел не найден"},
        {ProcessReason(QProcess::FailedToStart), "программа не запускается"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reason, QString::fromUtf8(c.russian));
    // Starts at UnknownSocketError, which is -1, so the loop takes in the negative code as well as
    // those from 0 up.
    for (int code = QAbstractSocket::UnknownSocketError; code <= QAbstractSocket::OperationError;
         ++code)
        EXPECT_TRUE(
            IsRussian(SocketReason(static_cast<QAbstractSocket::SocketError>(code)).toStdString()));
    // Qt's network codes leave gaps, 100 for one, so the loop also passes numbers that have no
    // name. These too must give a Russian text.
    for (int code = 0; code <= QNetworkReply::UnknownServerError; ++code)
        EXPECT_TRUE(
            IsRussian(NetworkReason(static_cast<QNetworkReply::NetworkError>(code)).toStdString()));
}
