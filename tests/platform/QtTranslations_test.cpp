/*
 * Checks that loading Qt's Russian translation changes the standard buttons of a message box, and
 * that a folder with no loadable file leaves them as they were. Both tests judge by the button
 * texts of a real modal box, which a timer callback reads before it closes the box.
 */
#include "platform/QtTranslations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>

#include "platform/MessageBoxes.h"
#include "tests/common/TestFiles.h"

namespace {

// The closing question's buttons as the user reads them, without their mnemonic marks.
QStringList ClosingQuestionButtons() {
    QStringList texts;
    // Queued before the box opens, because AskYesNoCancel returns only after the box is answered;
    // the timer then fires inside the box's own event loop, while texts is still alive.
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box is up";
            return;
        }
        for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            texts << box->button(button)->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::Cancel)->click();
    });
    QtMessageBoxes boxes;
    boxes.AskYesNoCancel(
        nullptr,
        QStringLiteral("Закрытие программы!, нажмите ДА чтобы выгрузить, НЕТ что-бы свернуть"),
        QStringLiteral("Kordaxi"));
    return texts;
}

TEST(LoadQtTranslations, TheStandardButtonsReadRussianWhateverTheLocale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm")))
        GTEST_SKIP() << "qtbase_ru.qm is not installed (qt6-translations-l10n)";
    // An English default shows that the Russian comes from the call, not from the machine's
    // locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(LoadQtTranslations(*qApp));
    EXPECT_EQ(ClosingQuestionButtons(),
              (QStringList{QStringLiteral("Да"), QStringLiteral("Нет"), QStringLiteral("Отмена")}));
}

TEST(LoadQtTranslations, AFileThatCannotBeLoadedChangesNothing) {
    TempDir dir;
    WriteFile(dir.file("qtbase_ru.qm"), "not a translation at all");
    const QString empty = QString::fromStdString(dir.file("empty"));
    // Taken from the running application rather than written out, since an earlier test in the
    // process may have loaded Russian already.
    const QStringList before = ClosingQuestionButtons();
    ASSERT_EQ(before.size(), 3);
    for (const QString& folder : {QString::fromStdString(dir.path()), empty}) {
        EXPECT_FALSE(LoadQtTranslations(*qApp, folder)) << folder.toStdString();
        EXPECT_EQ(ClosingQuestionButtons(), before);
    }
}

}  // namespace
