#include "platform/AnsiText.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

QString FromAnsi(std::string_view bytes) {
    QStringDecoder decode("windows-1251");
    return decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToAnsi(const QString& text) {
    QStringEncoder encode("windows-1251");
    const QByteArray bytes = encode(text);
    std::string out(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The converter puts SUB where the code page has no character; the platform put "?".
    if (encode.hasError()) {
        for (char& c : out)
            if (c == '\x1A')
                c = '?';
    }
    return out;
}
