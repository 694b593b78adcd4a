/*
 * Builds the tooltip text by joining the non-empty lines with single newlines.
 */
#include "poller/StatusTip.h"

QString StatusTip::Text() const {
    QString text;
    for (const QString& line : lines_) {
        if (line.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += line;
    }
    return text;
}
