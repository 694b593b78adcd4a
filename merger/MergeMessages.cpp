/*
 * Shows each message as a modal Qt box over the active window; a call returns once the user closes
 * it.
 */
#include "merger/MergeMessages.h"

#include <QApplication>
#include <QMessageBox>

void BoxMergeMessages::Information(const QString& title, const QString& text) {
    QMessageBox::information(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}

void BoxMergeMessages::Warning(const QString& title, const QString& text) {
    QMessageBox::warning(QApplication::activeWindow(), title, text, QMessageBox::Ok);
}
