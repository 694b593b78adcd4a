/*
 * Puts a sample's percentages into one text, the line break going before every row but the first,
 * so none trails.
 */
#include "chart/StatusText.h"

#include <cstddef>

#include "logs/NumberText.h"
#include "sample/ContestantName.h"

std::string StatusText(const minime& sample, char decimalSeparator) {
    static constexpr int kTabs[kContestantCount] = {1, 2, 2, 1, 1};
    std::string text;
    for (int i = 1; i <= kContestantCount; ++i) {
        if (i > 1)
            text += "\r\n";
        text += ContestantName(i);
        // Contestants 2 and 3 get two tabs, the others one.
        text.append(static_cast<std::size_t>(kTabs[i - 1]), '\t');
        AppendFixed(text, sample.P(i), decimalSeparator);
        text.push_back('%');
    }
    return text;
}
