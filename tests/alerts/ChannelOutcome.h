#pragma once

#include <QString>

#include "alerts/AlertChannel.h"

// What a channel said of one alert, once it said it.
struct Outcome {
    bool done = false;
    bool ok = false;
    QString why;
};

inline AlertChannel::Done Into(Outcome& o) {
    return [&o](bool ok, const QString& why) {
        o.done = true;
        o.ok = ok;
        o.why = why;
    };
}
