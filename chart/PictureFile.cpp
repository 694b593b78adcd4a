#include "chart/PictureFile.h"

#include <string>
#include <string_view>

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include "logs/FileFunc.h"

bool WritePng(const QImage& picture, const QString& path, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    std::string why = "the picture could not be made";
    if (picture.save(&buffer, "PNG") &&
        ReplaceFileContent(QFile::encodeName(path).toStdString(),
                           std::string_view(bytes.constData(), bytes.size()), &why))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(why);
    return false;
}
