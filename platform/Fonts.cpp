#include "platform/Fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QString>

void RegisterCompatibleFonts() {
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
          "/usr/share/wine/fonts/ms_sans_serif.ttf"}) {
        const QString path = QString::fromLatin1(file);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
}

QFont FormsFont() {
    const QString family = QStringLiteral("MS Sans Serif");
    if (!QFontDatabase::families().contains(family))
        return QFont();
    QFont font(family);
    font.setPointSize(8);
    return font;
}
