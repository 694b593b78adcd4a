#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "sample/ContestantName.h"

// The five percentages in tenths of a percent, in table order. They always add up to 1000, so
// the page shows one decimal and a total of exactly 100 %.
using Tenths = std::array<std::int32_t, kContestantCount>;

inline constexpr std::int32_t kTotalTenths = 1000;
// Nobody falls below 0,5 %: a contestant at zero would look like a page error.
inline constexpr std::int32_t kMinTenths = 5;
// The leader's bar; the others are scaled to it. Two digits at most, as the page's bars are.
inline constexpr std::int32_t kLeaderBarPx = 24;

// 40,7 27,8 9,6 19,8 2,1: where every run starts.
Tenths StartingStandings();

// A seeded random walk of the standings, one step a poll: the same seed gives the same
// sequence on every machine (no standard distributions, whose results differ by library).
class StandingsWalk {
  public:
    explicit StandingsWalk(std::uint64_t seed);

    const Tenths& Current() const { return current_; }

    // About one poll in four keeps the standings as they are; otherwise a few tenths pass
    // from one contestant to another, once to three times, about 2 % of the giver's share
    // at most.
    void Step();

  private:
    std::uint32_t Below(std::uint32_t bound);

    std::mt19937_64 random_;
    Tenths current_;
};

// "40,7": tenths written with a decimal comma, as the site writes them.
std::string PercentText(std::int32_t tenths);

// Bar height in pixels of one contestant: the leader's bar is kLeaderBarPx, the others in
// proportion, rounded to the nearest pixel.
std::int32_t BarHeight(std::int32_t tenths, const Tenths& standings);

// "40,7 27,8 9,6 19,8 2,1", for the request log.
std::string StandingsSummary(const Tenths& standings);
