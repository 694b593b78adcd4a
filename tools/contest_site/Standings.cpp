/*
 * Moves the five shares at random and turns them into the page's numbers and bar heights. Step()
 * takes from one contestant exactly what it gives to another, so the total of 1000 from
 * StartingStandings() holds. The sequence depends on the order of the Below() draws as well as on
 * the seed.
 */
#include "tools/contest_site/Standings.h"

#include <algorithm>

Tenths StartingStandings() {
    return {407, 278, 96, 198, 21};
}

StandingsWalk::StandingsWalk(std::uint64_t seed) : random_(seed), current_(StartingStandings()) {}

std::uint32_t StandingsWalk::Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(random_() % bound);
}

void StandingsWalk::Step() {
    if (Below(4) == 0)
        return;
    const std::uint32_t moves = 1 + Below(3);
    for (std::uint32_t m = 0; m < moves; ++m) {
        std::size_t from = Below(kContestantCount);
        // The leader gives instead; with 1000 shared by five it has at least 200, so amount is at
        // least 1.
        if (current_[from] <= kMinTenths) {
            from = static_cast<std::size_t>(std::max_element(current_.begin(), current_.end()) -
                                            current_.begin());
        }
        std::size_t to = Below(kContestantCount - 1);
        // Skips the giver: for from = 2 the draws 0 to 3 become 0, 1, 3, 4.
        if (to >= from)
            ++to;
        // Moves in proportion to the share, so the last contestant drifts too, but gently.
        const auto most = static_cast<std::uint32_t>(std::max(1, current_[from] / 50));
        const std::int32_t amount = std::min<std::int32_t>(
            1 + static_cast<std::int32_t>(Below(most)), current_[from] - kMinTenths);
        current_[from] -= amount;
        current_[to] += amount;
    }
}

std::string PercentText(std::int32_t tenths) {
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

std::int32_t BarHeight(std::int32_t tenths, const Tenths& standings) {
    const std::int32_t leader = *std::max_element(standings.begin(), standings.end());
    if (leader <= 0)
        return 0;
    // Adding half the leader before dividing rounds to nearest: 198 against 407 is 11.67 px, and
    // 9911 / 814 gives 12.
    return (2 * tenths * kLeaderBarPx + leader) / (2 * leader);
}

std::string StandingsSummary(const Tenths& standings) {
    std::string text;
    for (std::int32_t t : standings) {
        if (!text.empty())
            text += ' ';
        text += PercentText(t);
    }
    return text;
}
