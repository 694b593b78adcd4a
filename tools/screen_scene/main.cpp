// The chart window as the README shows it: a few hours of standings on the time axis, scrolled to
// them, one sample picked and shown in the detail window beside it. The delta log is made
// in the current folder; the program runs until it is terminated (tools/screenshot.sh).
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include "chart/Form2.h"
#include "logs/FileFunc.h"
#include "logs/LogLine.h"
#include "logs/cGMT.h"
#include "platform/Fonts.h"
#include "platform/QtTranslations.h"
#include "platform/SystemTimeZone.h"
#include "platform/UtcClock.h"

namespace {

// Six and a half hours of the final on 27.09.2007 from 14:00 GMT, a change every minute or two.
std::string DeltaLog() {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> step(-2, 2), gap(40, 140);
    double p[5] = {40.7, 27.8, 9.6, 19.8, 2.1};
    std::string log(HeaderLine());
    minime s;
    for (int seconds = 14 * 3600; seconds < 20 * 3600 + 1800; seconds += gap(rng)) {
        s.XDATE = 39352;
        s.XTIME = seconds / 86400.0;
        for (int k = 0; k < 5; ++k) {
            p[k] = std::max(0.0, std::round((p[k] + step(rng) / 10.0) * 10) / 10);
            s.SetP(k + 1, p[k]);
        }
        AppendStampedDeltaLine(log, s, ',');
    }
    return log;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LoadQtTranslations(app);
    RegisterCompatibleFonts();
    QApplication::setFont(FormsFont());
    WriteBytesToFile(kDeltaLogName, DeltaLog(), true);
    if (!FileExists(kDeltaLogName)) {
        std::fprintf(stderr, "screen-scene: cannot write %s\n", kDeltaLogName);
        return 1;
    }
    const SystemUtcClock clock;
    const SystemTimeZone zone;
    const cGMT gmt(zone, clock);
    Form2 chart(gmt, ',');
    chart.Check1()->setChecked(true);
    chart.resize(660, 380);
    chart.move(0, 0);
    chart.show();
    // Once it is laid out: the hours from 07:00 GMT, and a pick among the samples. (The scroll
    // bar's end lies past the last day's midnight, where nothing is drawn.)
    QTimer::singleShot(500, &chart, [&chart] {
        chart.HS()->setValue(7 * chart.HourWidth());
        PictureBox* picture = chart.WORKPIC();
        const QPointF at = QPointF(320, 100) + picture->contentsRect().topLeft();
        QMouseEvent press(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(picture, &press);
        if (miniinffrm* detail = chart.DetailWindow())
            detail->move(chart.frameGeometry().right() + 12, 0);
    });
    return app.exec();
}
