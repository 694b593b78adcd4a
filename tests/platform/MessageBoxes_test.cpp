/*
 * Checks QtMessageBoxes on real modal message boxes: their text, title and buttons, and the answer
 * given for each way of closing them. Showing a box blocks until it is closed, so a test queues
 * its look with WhenShown first and makes the call afterwards. That look must also close the box,
 * or the call would not return.
 */
#include "platform/MessageBoxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

const QString kQuestion =
    QString::fromUtf8("Закрытие программы!, нажмите ДА чтобы выгрузить, НЕТ что-бы свернуть");

// Runs look on the message box once it is up, inside its own event loop.
void WhenShown(const std::function<void(QMessageBox&)>& look) {
    // A zero timer fires only once an event loop runs, here the box's own. The function is
    // captured by copy because the caller's temporary is gone by then.
    QTimer::singleShot(0, [look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no message box is up";
            // With no box to look at, closing the windows lets a loop held by some other window
            // end.
            QApplication::closeAllWindows();
            return;
        }
        look(*box);
    });
}

struct Click {
    const char* name;
    QMessageBox::StandardButton button;  // NoButton: close the box with Escape
    MessageBoxAnswer answer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Click.
void PrintTo(const Click& c, std::ostream* os) {
    *os << c.name;
}

class QtMessageBoxesAsk : public ::testing::TestWithParam<Click> {};

TEST_P(QtMessageBoxesAsk, OffersYesNoCancelAndTellsWhichWasChosen) {
    QWidget parent;
    QtMessageBoxes boxes;
    WhenShown([](QMessageBox& box) {
        EXPECT_EQ(box.text(), kQuestion);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Kordaxi"));
        EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // The two calls return different pointer types, and the cast gives EXPECT_EQ a common one.
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(QMessageBox::Yes));
        if (GetParam().button == QMessageBox::NoButton)
            box.reject();  // Escape or the close box
        else
            box.button(GetParam().button)->click();
    });
    EXPECT_EQ(boxes.AskYesNoCancel(&parent, kQuestion, QStringLiteral("Kordaxi")),
              GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, QtMessageBoxesAsk,
    ::testing::Values(Click{"Yes", QMessageBox::Yes, MessageBoxAnswer::Yes},
                      Click{"No", QMessageBox::No, MessageBoxAnswer::No},
                      Click{"Cancel", QMessageBox::Cancel, MessageBoxAnswer::Cancel},
                      Click{"Closed", QMessageBox::NoButton, MessageBoxAnswer::Cancel}));

TEST(QtMessageBoxes, InformationHasTheIconAndOneOkButton) {
    QtMessageBoxes boxes;
    // Proves that the look ran: without a box its checks would be skipped unnoticed.
    bool shown = false;
    WhenShown([&](QMessageBox& box) {
        shown = true;
        EXPECT_EQ(box.text(), QString::fromUtf8("Сведение прошло успешно!"));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Confluo"));
        EXPECT_EQ(box.icon(), QMessageBox::Information);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        box.button(QMessageBox::Ok)->click();
    });
    boxes.ShowInformation(nullptr, QString::fromUtf8("Сведение прошло успешно!"),
                          QStringLiteral("Confluo"));
    EXPECT_TRUE(shown);
}

}  // namespace
