/*
 * Converts the contestant table's names, which are numbered from 1, into a zero-based array of
 * UTF-8 strings.
 */
#include "export/ContestantNamesUtf8.h"

#include "platform/AnsiText.h"
#include "sample/ContestantName.h"

ContestantNames ContestantNamesUtf8() {
    ContestantNames names;
    for (int i = 1; i <= kContestantCount; ++i)
        names[static_cast<std::size_t>(i - 1)] = FromAnsi(ContestantName(i)).toStdString();
    return names;
}
