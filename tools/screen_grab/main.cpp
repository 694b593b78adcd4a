// Saves what an X display shows, cut to the part that differs from the bare background, once
// the picture has stopped changing (windows mapped, decorated and painted). Given a point, it
// first rests the pointer there, from the top left of what it would save, once the screen has
// settled, so a tooltip shows in the picture.
#include <cstdio>
#include <cstdlib>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

namespace {

QImage Grab() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that is not the colour of the top-left corner.
QRect Content(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr,
                     "usage: screen-grab OUT.png [X Y]   (on the display in DISPLAY; X Y: where "
                     "the pointer rests, from the top left of the picture)\n");
        return 2;
    }
    // A development tool: polling the screen is the simplest way to see a foreign window settle.
    constexpr int kTries = 100;
    constexpr int kPauseMs = 300;
    constexpr int kSettled = 4;       // equal pictures in a row
    constexpr int kToolTipMs = 1500;  // longer than a tooltip takes to come up
    bool hover = argc == 4;
    QImage previous;
    bool blank = true;
    int same = 0;
    for (int i = 0; i < kTries; ++i) {
        const QImage image = Grab();
        const QRect content = Content(image);
        same = image == previous ? same + 1 : 1;
        blank = content.isEmpty();
        if (!content.isEmpty() && same >= kSettled && hover) {
            hover = false;
            QCursor::setPos(content.topLeft() + QPoint(std::atoi(argv[2]), std::atoi(argv[3])));
            QThread::msleep(kToolTipMs);
            previous = QImage();
            continue;
        }
        if (!content.isEmpty() && same >= kSettled) {
            if (!image.copy(content).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
                std::fprintf(stderr, "screen-grab: cannot write %s\n", argv[1]);
                return 1;
            }
            return 0;
        }
        previous = image;
        QThread::msleep(kPauseMs);
    }
    std::fprintf(stderr, blank ? "screen-grab: nothing appeared on the screen\n"
                               : "screen-grab: the screen did not settle\n");
    return 1;
}
