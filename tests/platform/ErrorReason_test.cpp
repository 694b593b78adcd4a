/*
 * Checks how RussianReason turns the program's English error texts into Russian, piece by piece,
 * and what it leaves in the system's words. The expected texts begin in lower case, while the
 * merge message test expects a capital where the reason opens a paragraph. System reasons are
 * produced with strerror, so the tables do not depend on one C library's wording.
 */
#include "platform/ErrorReason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string System(int error) {
    return std::strerror(error);
}

}  // namespace

TEST(ErrorReason, OurWordsAndTheCommonReasonsReadInRussian) {
    // Composed texts are translated part by part, with paths and process numbers carried over
    // unchanged. The lock row with EACCES has three parts, divided by colons: the lock phrase,
    // "cannot open" and the system's reason.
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
        {"not a regular file", "не обычный файл"},
        {"read failed", "ошибка чтения"},
        {"not a regular file: /w/readme.txt", "не обычный файл: /w/readme.txt"},
        {"cannot write /w/a.log: " + System(ENOSPC),
         "не удалось записать /w/a.log: нет места на диске"},
        {"cannot write a temporary file beside /w/d.log: " + System(ENOSPC),
         "не удалось записать временный файл рядом с /w/d.log: нет места на диске"},
        {"cannot create a file beside /ro/readme.txt: " + System(EACCES),
         "не удалось создать файл рядом с /ro/readme.txt: нет доступа"},
        {"cannot replace /w/d.log: " + System(EISDIR), "не удалось заменить /w/d.log: это папка"},
        {"the log lock /w/.Kordaxi_Project.lock cannot be used: cannot open: " + System(EACCES),
         "блокировка логов /w/.Kordaxi_Project.lock не годится: не открывается: нет доступа"},
        {"the log lock /w/.Kordaxi_Project.lock cannot be used: a symbolic link, not followed",
         "блокировка логов /w/.Kordaxi_Project.lock не годится: символическая ссылка, по ней не "
         "переходят"},
        {"the log lock /w/.Kordaxi_Project.lock is held by another program (process 4242)",
         "блокировку логов /w/.Kordaxi_Project.lock держит другая программа (процесс 4242)"},
        {"the log lock /w/.Kordaxi_Project.lock is held by another program",
         "блокировку логов /w/.Kordaxi_Project.lock держит другая программа"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RussianReason(c.error), QString::fromUtf8(c.russian)) << c.error;
}

TEST(ErrorReason, AnyOtherReasonStaysAsTheSystemWordsIt) {
    // None of these codes has Russian wording, so the expected text is strerror's own, decoded
    // from the locale's encoding.
    for (const int e : {EIO, ELOOP, EROFS, EMFILE})
        EXPECT_EQ(RussianReason(System(e)), QString::fromLocal8Bit(System(e).c_str())) << e;
    // An unknown reason does not stop the phrase before it from being translated, so the result
    // mixes the two.
    EXPECT_EQ(RussianReason("cannot write /w/a.log: " + System(EIO)),
              QStringLiteral("не удалось записать /w/a.log: ") +
                  QString::fromLocal8Bit(System(EIO).c_str()));
    EXPECT_EQ(RussianReason(""), QString());
}
