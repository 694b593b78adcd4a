// Renders an SVG icon into a square PNG of the given size, through Qt's SVG image plugin.
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QSize>

int main(int argc, char** argv) {
    // Must come before QGuiApplication, which loads its platform plugin when constructed.
    // Offscreen needs no display, and a platform the caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon-render ICON.svg SIZE OUT.png\n");
        return 2;
    }
    // toInt gives 0 for text that is not a number, so "abc" fails the same range check as 0 or
    // 4097.
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    if (size <= 0 || size > 4096) {
        std::fprintf(stderr, "icon-render: bad size %s\n", argv[2]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "svg");
    // Set before read, so the SVG is drawn at this size and not enlarged from pixels afterwards.
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "icon-render: %s: %s (is the Qt SVG image plugin installed?)\n",
                     argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "icon-render: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
