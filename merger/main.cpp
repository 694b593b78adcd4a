#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>

#include "logs/cGMT.h"
#include "merger/MergeMessages.h"
#include "merger/calcFrm.h"
#include "platform/SignalQuit.h"

namespace {

// The logs carry the user's decimal separator; the core knows only "," and ".".
char DecimalSeparator(const QLocale& locale) {
    return locale.decimalPoint() == QStringLiteral(",") ? ',' : '.';
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/confluo.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SignalQuit signalQuit;
    QApplication::setApplicationName(QStringLiteral("Confluo"));
    QApplication::setDesktopFileName(QStringLiteral("confluo"));
    QApplication::setWindowIcon(ProgramIcon());

    SystemLocalClock clock;
    const cGMT gmt(ReadTimeZoneBias(), clock);
    BoxMergeMessages messages;
    calcFrm form(QDir::currentPath(), gmt, DecimalSeparator(QLocale::system()), messages);
    // A termination signal closes the window as the user would, which ends the program.
    QObject::connect(&signalQuit, &SignalQuit::Requested, &form, &QWidget::close);
    form.show();
    return app.exec();
}
