#include "logs/LogReader.h"

#include "logs/DateText.h"
#include "logs/NumberText.h"

LineVerdict LogLineParser::Parse(std::string_view line, minime& sample) {
    std::string_view fields[7];
    std::size_t count = 0, start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (count == 7)
            return LineVerdict::Skipped;  // an eighth field
        fields[count++] = line.substr(
            start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    if (count != 7)
        return LineVerdict::Skipped;

    if (lastDateLength_ > 0 && fields[0] == std::string_view(lastDateText_, lastDateLength_)) {
        sample.XDATE = lastDate_;
    } else {
        const auto date = ParseDateText(fields[0]);
        if (!date)
            return LineVerdict::Unreadable;
        if (fields[0].size() <= sizeof lastDateText_) {
            fields[0].copy(lastDateText_, fields[0].size());
            lastDateLength_ = fields[0].size();
            lastDate_ = *date;
        }
        sample.XDATE = *date;
    }
    const auto time = ParseTimeText(fields[1]);
    if (!time)
        return LineVerdict::Unreadable;
    sample.XTIME = *time;
    for (int i = 0; i < 5; ++i) {
        const auto v = ParseLogNumber(fields[2 + i]);
        if (!v)
            return LineVerdict::Unreadable;
        sample.SetP(i + 1, *v);
    }
    return LineVerdict::Sample;
}
