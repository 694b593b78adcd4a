#include "logs/LogReader.h"

#include <algorithm>

std::size_t PiecesFor(std::size_t textSize, unsigned threads) {
    // Pieces of at least 256 KB; a few per thread, so a slow thread holds up little.
    constexpr std::size_t kMinPiece = std::size_t{256} << 10;
    const std::size_t most = std::size_t{std::max(1u, threads)} * 4;
    return std::clamp<std::size_t>(textSize / kMinPiece, 1, most);
}

std::size_t CutPoint(std::size_t n, std::size_t k, std::size_t count) {
    return n / count * k + n % count * k / count;
}
