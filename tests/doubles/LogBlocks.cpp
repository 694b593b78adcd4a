#include "tests/doubles/LogBlocks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "logs/ParallelFor.h"

namespace {

struct PieceRead {
    std::vector<minime> samples;
    LogReadResult read;
    std::size_t lineEnds = 0;  // CR LF in the piece
    std::string badLine;
};

void ReadPiece(std::string_view piece, bool first, PieceRead& out) {
    std::size_t count = 0;
    for (std::size_t at = piece.find("\r\n"); at != std::string_view::npos;
         at = piece.find("\r\n", at + 2))
        ++count;
    out.lineEnds = count;
    // Filled apart and moved in at the end: the pieces' vectors sit side by side, and growing
    // them in place would share cache lines between the threads.
    std::vector<minime> samples;
    samples.reserve(count + 1);
    // Line 0 of the file is the first line of the first piece only. Other pieces number their
    // lines from 1 here, and their place in the file is added when the pieces are joined.
    out.read =
        ReadLogLines(piece, first ? 0 : 1, [&samples](const minime& s) { samples.push_back(s); });
    out.samples = std::move(samples);
    if (!out.read.complete) {
        out.badLine = std::string(out.read.lineText);
        out.read.lineText = {};
        if (!first)
            --out.read.lineNumber;
    }
}

// The pieces in order, up to the first that stopped at an unreadable line.
LogBlocks JoinPieces(std::vector<PieceRead>& pieces) {
    LogBlocks out;
    std::size_t linesBefore = 0;
    for (PieceRead& piece : pieces) {
        out.result.samples += piece.read.samples;
        out.result.skipped += piece.read.skipped;
        out.blocks.push_back(std::move(piece.samples));
        if (!piece.read.complete) {
            out.result.complete = false;
            out.result.lineNumber = linesBefore + piece.read.lineNumber;
            out.badLineText = std::move(piece.badLine);
            break;
        }
        linesBefore += piece.lineEnds;
    }
    return out;
}

}  // namespace

LogBlocks ReadLogBlocks(std::string_view text, unsigned threads, std::size_t pieces) {
    const std::size_t count =
        pieces ? std::min(pieces, text.size() + 1) : PiecesFor(text.size(), threads);
    std::vector<std::size_t> starts(count + 1, text.size());
    starts[0] = 0;
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t crlf = text.find("\r\n", CutPoint(text.size(), k, count));
        starts[k] = crlf == std::string_view::npos ? text.size() : crlf + 2;
    }
    std::vector<PieceRead> read(count);
    ParallelFor(count, threads, [&](std::size_t k) {
        ReadPiece(text.substr(starts[k], starts[k + 1] - starts[k]), k == 0, read[k]);
    });
    return JoinPieces(read);
}
