#pragma once

#include <QImage>
#include <QString>

// The picture as a PNG file, replaced whole; what went wrong is told in error, in Russian,
// the file named.
bool WritePng(const QImage& picture, const QString& path, QString& error);
