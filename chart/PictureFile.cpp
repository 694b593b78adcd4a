/*
 * Encodes the picture as PNG in memory before the target path is touched, so a failed encoding
 * leaves whatever file is there alone.
 */
#include "chart/PictureFile.h"

#include <string>
#include <string_view>

#include <QBuffer>
#include <QByteArray>
#include <QFile>

#include "logs/FileFunc.h"
#include "platform/ErrorReason.h"

bool WritePng(const QImage& picture, const QString& path, QString& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        error = QStringLiteral("рисунок для %1 не удалось сделать").arg(path);
        return false;
    }
    // The reason names the file.
    std::string why;
    // QBuffer writes straight into bytes, so the view covers the finished PNG without a flush or
    // close.
    if (ReplaceFileContent(QFile::encodeName(path).toStdString(),
                           std::string_view(bytes.constData(), bytes.size()), &why))
        return true;
    error = RussianReason(why);
    return false;
}
