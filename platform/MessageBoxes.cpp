/*
 * Shows the program's questions and notices through QMessageBox. Each method builds its box on the
 * stack and blocks in exec() until the user closes it; only the question turns the pressed button
 * into an answer.
 */
#include "platform/MessageBoxes.h"

#include <QMessageBox>

MessageBoxAnswer QtMessageBoxes::AskYesNoCancel(QWidget* parent, const QString& text,
                                                const QString& caption) {
    QMessageBox box(QMessageBox::NoIcon, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape and the window's close button count as pressing Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageBoxAnswer::Yes;
        case QMessageBox::No:
            return MessageBoxAnswer::No;
        // Takes Cancel and anything else exec() may return, so only an explicit Yes or No is
        // reported as one.
        default:
            return MessageBoxAnswer::Cancel;
    }
}

void QtMessageBoxes::ShowInformation(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void QtMessageBoxes::ShowWarning(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box.exec();
}
