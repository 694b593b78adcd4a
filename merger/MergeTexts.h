#pragma once

#include <QString>

#include "merger/MergeLogs.h"

// What the merger tells its user about a merge, in the window's box and on the command line.
struct MergeMessage {
    bool merged = false;  // the new delta log is in place: an information, else a warning
    QString text;
};

MergeMessage MergeResultMessage(const MergeResult& result);
