#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the site sends for a request.
enum class AnswerKind {
    Standings,  // the standings page
    NoMarkers,  // a page whose layout no longer holds the markers
    Garbage,    // binary noise instead of an HTTP answer
    None,       // read the request, never answer, keep the connection open
};

// How the site answers; changeable while it runs through the /mode request.
struct Behaviour {
    AnswerKind answer = AnswerKind::Standings;
    std::int64_t slowMs = 0;                // wait before the answer (and before each piece)
    std::size_t trickle = 0;                // send pieces of this many bytes; 0 = all at once
    std::optional<std::size_t> shortAfter;  // close cleanly after this many bytes
    std::optional<std::size_t> resetAfter;  // reset the connection after this many bytes
    std::size_t bigHeaders = 0;             // extra header lines of about this many bytes
    std::size_t bigPage = 0;                // the page padded to at least this many bytes
    bool strict = false;        // 400 to a header name with white space in it, as nginx answers
    std::size_t chunked = 0;    // the page's body in chunks of this many bytes; 0 = not chunked
    bool gzip = false;          // the page compressed when the request's Accept-Encoding has gzip
    std::size_t pageBytes = 0;  // the page cut to this many bytes; 0 = whole
    int status = 0;             // every page request answered with this status instead
    std::string redirect;       // 301 to this URL for the first page request
    bool redirectAll = false;   // ... and for every later one too
    // These five percentages in tenths, instead of the drift, for as long as it is set.
    std::optional<std::array<std::int32_t, 5>> fixed;
};

// "standings; slow 300 ms; short after 3000 bytes"
std::string Describe(const Behaviour& behaviour);

struct SiteOptions {
    std::uint16_t port = 0;  // 0: the system picks a free one
    std::optional<std::uint64_t> seed;
    std::string logFile;  // empty: standard error
    bool stallAccept = false;
    bool logHeads = false;  // every request head goes to the log, its bytes escaped
    // Both set: every connection speaks TLS with this certificate (chain) and key, PEM files.
    std::string tlsCertificate;
    std::string tlsKey;
    bool help = false;
    bool version = false;
    Behaviour behaviour;
};

// The program's arguments, without the program name. Gives nothing and says why in error
// when an option is unknown, lacks its value or has a value out of range.
std::optional<SiteOptions> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// Applies the query of a control request such as "/mode?normal&slow=300": switches separated
// by '&', applied in order, with the names of the command-line options ("normal" puts every
// switch back). On an error nothing is changed.
bool ApplyModeQuery(std::string_view query, Behaviour& behaviour, std::string& error);

std::string UsageText();
// The first line of UsageText, for a command line that was refused.
std::string UsageLine();
