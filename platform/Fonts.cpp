/*
 * Finds fonts that keep the widths the windows were laid out for. UseFormsFont registers the font
 * files first and then asks FormsFont for the application's font. FormsFont and CompatibleFont
 * take a face only if it is installed and can be drawn at the device pixel ratio, and fall back on
 * scalable substitutes. TextBoxTabStopDistance works from the metrics of whichever font it is
 * given.
 */
#include "platform/Fonts.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStringList>

namespace {

// Scalable faces with Arial's metrics, in the order they are tried.
const QStringList& ScalableTwins() {
    static const QStringList twins{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
    return twins;
}

// Zero or less asks for the application's ratio, or 1 when there is no application object yet.
qreal Ratio(qreal devicePixelRatio) {
    if (devicePixelRatio > 0)
        return devicePixelRatio;
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

bool Usable(const QString& family, qreal ratio) {
    if (!QFontDatabase::hasFamily(family))
        return false;
    return ratio == 1.0 || QFontDatabase::isSmoothlyScalable(family);
}

}  // namespace

void RegisterCompatibleFonts() {
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
          "/usr/share/wine/fonts/ms_sans_serif.ttf"}) {
        const QString path = QString::fromLatin1(file);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
}

QFont CompatibleFont(const QString& family, qreal points, bool bold, qreal devicePixelRatio) {
    const qreal ratio = Ratio(devicePixelRatio);
    QStringList families;
    if (Usable(family, ratio))
        families << family;
    // Added even when the requested face is usable, so the list is never empty and front() below
    // is valid.
    families << ScalableTwins();
    QFont font(families.front());
    font.setFamilies(families);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont FormsFont(qreal devicePixelRatio) {
    const qreal ratio = Ratio(devicePixelRatio);
    const QString forms = QStringLiteral("MS Sans Serif");
    if (Usable(forms, ratio))
        return CompatibleFont(forms, 8, false, ratio);
    // The widest text laid out for MS Sans Serif, the fetch's duration, fills its label to a
    // pixel; the twin is made as narrow as the original on it, never wider.
    static const QString widest =
        QStringLiteral("Последнее получение длилось:44,99 сек  (99,99 кб.)");
    constexpr qreal kWidestInMsSansSerif = 264;
    QFont font = CompatibleFont(QStringLiteral("Tahoma"), 8, false, ratio);
    // Widths need not follow the point size exactly, so the text is measured again after each
    // step. A width of 275 at 8 points gives 8 * 264 / 275 = 7.68 points. At 264.1 the proportion
    // gives about 7.997, so the minimum step takes 7.98 instead and the size keeps shrinking; 20
    // rounds bound the loop.
    for (int i = 0; i < 20 && QFontMetricsF(font).horizontalAdvance(widest) > kWidestInMsSansSerif;
         ++i) {
        const qreal points = font.pointSizeF() * kWidestInMsSansSerif /
                             QFontMetricsF(font).horizontalAdvance(widest);
        font.setPointSizeF(std::min(points, font.pointSizeF() - 0.02));
    }
    return font;
}

qreal TextBoxTabStopDistance(const QFont& font) {
    // Occurrences per thousand letters, the space first, then a to z.
    static constexpr int kSpaceWeight = 166;
    // These add up to 834, and with the space's 166 to 1000, which is why the sum is divided by
    // 1000.
    static constexpr int kLetterWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6, 35, 20,
                                               56, 56, 17, 4,  49,  56, 71, 31, 10, 18, 3, 18, 2};
    const QFontMetricsF metrics(font);
    qreal sum = kSpaceWeight * metrics.horizontalAdvance(QLatin1Char(' '));
    for (int i = 0; i < 26; ++i)
        sum +=
            kLetterWeights[i] * metrics.horizontalAdvance(QLatin1Char(static_cast<char>('a' + i)));
    // A sum of 5400 is 5.4 pixels on average, rounded to 5, and gives a distance of 40.
    const qreal average = std::nearbyint(sum / 1000);
    // At least one pixel, so the distance never falls below 8.
    return 8 * std::max<qreal>(average, 1);
}

void UseFormsFont() {
    // Comes first because FormsFont finds a face by family name only once it is registered or
    // installed.
    RegisterCompatibleFonts();
    // A default QFont carries the application's font, so nothing is set when the two are already
    // equal.
    if (const QFont forms = FormsFont(); forms != QFont())
        QGuiApplication::setFont(forms);
}
