/*
 * Feeds MergeResultMessage failed results whose reasons are written in English or by the C
 * library, and compares the whole Russian text that comes back. One test covers an input file that
 * could not be read, the other a delta log that could not be written. Both walk a table of reason
 * and expected wording, and compare the frame around the reason too, with its promise that the
 * delta log is unchanged.
 */
#include "merger/MergeTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Copied into a string at once, because a later strerror call may overwrite the buffer it returns.
std::string System(int error) {
    return std::strerror(error);
}

}  // namespace

// The reason stands as a paragraph of its own here, so it starts with a capital: "Нет доступа",
// where the same reason after a path and colon reads "нет доступа".
TEST(MergeTexts, ReasonsFromTheCLibraryReadInRussianForTheCommonCases) {
    const struct {
        std::string error;
        const char* told;
    } cases[] = {
        {System(ENOENT), "Нет такого файла или папки"},
        {System(EACCES), "Нет доступа"},
        {System(EPERM), "Нет доступа"},
        {System(EISDIR), "Это папка"},
        {"not a regular file", "Не обычный файл"},
        {"read failed", "Ошибка чтения"},
        {System(EIO), "Ошибка ввода-вывода"},
        {System(ELOOP), "Петля символических ссылок"},
    };
    for (const auto& c : cases) {
        MergeResult result;
        result.status = MergeResult::Status::FileUnreadable;
        result.file = "a.log";
        result.error = c.error;
        const QString reason = QString::fromUtf8(c.told);
        EXPECT_EQ(MergeResultMessage(result).text,
                  QStringLiteral("Сведение не выполнено: не удалось прочитать файл a.log.\n\n%1"
                                 "\n\nФайл Kordaxi_Project_delta.log не изменён.")
                      .arg(reason))
            << c.error;
    }
}

// The file member stays unset, since the path to show is already inside the error text and must
// come through unaltered, temporary suffix included.
TEST(MergeTexts, AWriteFailureReadsInRussianWithTheFileItNames) {
    const struct {
        std::string error;
        const char* told;
    } cases[] = {
        {"cannot write /w/Kordaxi_Project_delta.log.tmpAb12: " + System(ENOSPC),
         "Не удалось записать /w/Kordaxi_Project_delta.log.tmpAb12: нет места на диске"},
        {"cannot write /w/Kordaxi_Project_delta.log.tmpAb12: " + System(EDQUOT),
         "Не удалось записать /w/Kordaxi_Project_delta.log.tmpAb12: превышена квота диска"},
        {"cannot create a file beside /ro/Kordaxi_Project_delta.log: " + System(EACCES),
         "Не удалось создать файл рядом с /ro/Kordaxi_Project_delta.log: нет доступа"},
        {"cannot replace /w/Kordaxi_Project_delta.log: " + System(EISDIR),
         "Не удалось заменить /w/Kordaxi_Project_delta.log: это папка"},
        {"not a regular file: /w/Kordaxi_Project_delta.log",
         "Не обычный файл: /w/Kordaxi_Project_delta.log"},
        {"cannot write /w/x: " + System(EIO), "Не удалось записать /w/x: ошибка ввода-вывода"},
    };
    for (const auto& c : cases) {
        MergeResult result;
        result.status = MergeResult::Status::WriteFailed;
        result.error = c.error;
        const QString reason = QString::fromUtf8(c.told);
        EXPECT_EQ(MergeResultMessage(result).text,
                  QStringLiteral("Сведение не выполнено: не удалось записать файл "
                                 "Kordaxi_Project_delta.log.\n\n%1\n\nПрежний файл "
                                 "Kordaxi_Project_delta.log не изменён.")
                      .arg(reason))
            << c.error;
    }
}
