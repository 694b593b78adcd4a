/*
 * Turns command-line arguments, or the query of a control request, into site settings, and turns a
 * behaviour back into a line of text. Both inputs go through ApplySwitch, which checks one name
 * and value and changes one Behaviour, so a switch means the same in either place.
 * ParseCommandLine adds the options that only make sense at start-up, such as port, seed and log
 * file. ApplyModeQuery works on a copy of the running behaviour and hands it back only when every
 * switch was accepted. Failures are reported through an error string and a false or empty result,
 * not by exceptions.
 */
#include "tools/contest_site/SiteOptions.h"

#include <charconv>
#include <limits>

namespace {

// One hour. This limit and the one below are also spelled out in ApplySwitch's error message, so
// change them together.
constexpr std::uint64_t kMaxDelayMs = 3'600'000;
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

// Accepts plain decimal digits only: from_chars takes no leading space or plus sign, and no minus
// for an unsigned type. It stops at the first other character, so "12x" fails the end test, and a
// number too big for 64 bits fails through ec. The value may already be overwritten when the
// result is false, as with 70000 against a limit of 65535.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

// Both parsers and ApplySwitch rely on this list. A new switch with a number must be added here,
// or the command line would not consume its value and would then stop at it as an unexpected
// argument.
bool NeedsValue(std::string_view name) {
    return name == "slow" || name == "trickle" || name == "short" || name == "reset-after" ||
           name == "big-headers" || name == "big-page" || name == "chunked" ||
           name == "page-bytes" || name == "status" || name == "fixed";
}

bool NeedsText(std::string_view name) {
    return name == "redirect" || name == "redirect-all";
}

// "407,278,96,198,21": five tenths of a percent, each 0 to 1000.
bool ParseFixed(std::string_view text, std::array<std::int32_t, 5>& tenths) {
    for (std::size_t i = 0; i < tenths.size(); ++i) {
        const std::size_t comma = text.find(',');
        // A comma must follow each of the first four numbers and must be missing after the fifth.
        // Four numbers therefore fail at i = 3 and six fail at i = 4.
        if ((comma == std::string_view::npos) != (i + 1 == tenths.size()))
            return false;
        std::uint64_t n = 0;
        if (!ParseNumber(text.substr(0, comma), 1000, n))
            return false;
        tenths[i] = static_cast<std::int32_t>(n);
        // Drops the number just read and its comma: "407,278,96,198,21" becomes "278,96,198,21".
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return true;
}

// One switch shared by the command line and the control request.
bool ApplySwitch(std::string_view name, std::string_view value, Behaviour& b, std::string& error) {
    // Handled before the checks below, because NeedsValue also names fixed and its comma list
    // would fail the whole-number test there. The local array keeps a half-read list out of b.
    if (name == "fixed") {
        std::array<std::int32_t, 5> tenths{};
        if (!ParseFixed(value, tenths)) {
            error = "fixed needs five tenths of a percent, 0 to 1000, apart by commas";
            return false;
        }
        b.fixed = tenths;
        return true;
    }
    std::uint64_t n = 0;
    // Status has a lower bound too, which the general check below cannot express. Since 0 is
    // refused, it stays free to mean that no status was set, as Describe reads it.
    if (name == "status" && (!ParseNumber(value, 599, n) || n < 200)) {
        error = "status needs a number from 200 to 599";
        return false;
    }
    // Leaves the parsed number in n for the branches below. Every failure in this function returns
    // before b is touched.
    if (NeedsValue(name) && !ParseNumber(value, name == "slow" ? kMaxDelayMs : kMaxBytes, n)) {
        error = std::string(name) + " needs a whole number" +
                (name == "slow" ? " of milliseconds up to 3600000" : " of bytes up to 2^30");
        return false;
    }
    // An empty URL is refused because an empty redirect stands for no redirect at all.
    if (NeedsText(name) && (value.empty() || value.find_first_of(" \r\n") != std::string::npos)) {
        error = std::string(name) + " needs a URL without spaces";
        return false;
    }
    if (!NeedsValue(name) && !NeedsText(name) && !value.empty()) {
        error = std::string(name) + " takes no value";
        return false;
    }
    // Wipes whatever earlier switches set, so order matters: "slow=500&normal" ends with no delay,
    // while "normal&slow=500" keeps it.
    if (name == "normal") {
        b = Behaviour{};
    } else if (name == "standings") {
        b.answer = AnswerKind::Standings;
    } else if (name == "no-markers") {
        b.answer = AnswerKind::NoMarkers;
    } else if (name == "garbage") {
        b.answer = AnswerKind::Garbage;
    } else if (name == "no-answer") {
        b.answer = AnswerKind::None;
    } else if (name == "slow") {
        b.slowMs = static_cast<std::int64_t>(n);
    } else if (name == "trickle") {
        // Zero is how the field says that the switch is off, so it cannot be asked for as a size;
        // normal is the way to turn it off. The same holds for chunked.
        if (n == 0) {
            error = "trickle needs at least 1 byte a piece";
            return false;
        }
        b.trickle = static_cast<std::size_t>(n);
    } else if (name == "short") {
        // Short and reset-after are two ends for the same answer, so setting one clears the other
        // and the later one wins. Both are optionals, which keeps a limit of 0 bytes apart from no
        // limit.
        b.shortAfter = static_cast<std::size_t>(n);
        b.resetAfter.reset();
    } else if (name == "big-headers") {
        b.bigHeaders = static_cast<std::size_t>(n);
    } else if (name == "big-page") {
        b.bigPage = static_cast<std::size_t>(n);
    } else if (name == "page-bytes") {
        b.pageBytes = static_cast<std::size_t>(n);
    } else if (name == "status") {
        b.status = static_cast<int>(n);
    } else if (name == "strict") {
        b.strict = true;
    } else if (name == "gzip") {
        b.gzip = true;
    } else if (name == "chunked") {
        if (n == 0) {
            error = "chunked needs at least 1 byte a chunk";
            return false;
        }
        b.chunked = static_cast<std::size_t>(n);
    } else if (NeedsText(name)) {
        // Both redirect switches share one URL and one flag, so a later one replaces the earlier
        // one completely.
        b.redirect = std::string(value);
        b.redirectAll = name == "redirect-all";
    } else if (name == "reset-after") {
        b.resetAfter = static_cast<std::size_t>(n);
        b.shortAfter.reset();
    } else {
        error = "unknown switch " + std::string(name);
        return false;
    }
    return true;
}

}  // namespace

// Lists only what differs from the plain setting, with the answer kind first.
std::string Describe(const Behaviour& b) {
    std::string text;
    switch (b.answer) {
        case AnswerKind::Standings:
            text = "standings";
            break;
        case AnswerKind::NoMarkers:
            text = "page without markers";
            break;
        case AnswerKind::Garbage:
            text = "garbage";
            break;
        case AnswerKind::None:
            // Returns at once, so the other settings are not mentioned while no answer is sent.
            return "no answer";
    }
    if (b.slowMs > 0)
        text += "; slow " + std::to_string(b.slowMs) + " ms";
    if (b.trickle > 0)
        text += "; pieces of " + std::to_string(b.trickle) + " bytes";
    if (b.shortAfter)
        text += "; short after " + std::to_string(*b.shortAfter) + " bytes";
    if (b.resetAfter)
        text += "; reset after " + std::to_string(*b.resetAfter) + " bytes";
    if (b.bigHeaders > 0)
        text += "; headers of " + std::to_string(b.bigHeaders) + " bytes";
    if (b.bigPage > 0)
        text += "; page of " + std::to_string(b.bigPage) + " bytes";
    if (b.pageBytes > 0)
        text += "; page cut to " + std::to_string(b.pageBytes) + " bytes";
    if (b.status != 0)
        text += "; status " + std::to_string(b.status);
    if (b.strict)
        text += "; strict";
    if (b.chunked > 0)
        text += "; chunks of " + std::to_string(b.chunked) + " bytes";
    if (b.gzip)
        text += "; gzip when asked";
    if (!b.redirect.empty())
        text += (b.redirectAll ? "; always redirected to " : "; first redirected to ") + b.redirect;
    if (b.fixed) {
        text += "; fixed at";
        // Tenths are split into whole and decimal part: 407 gives "40,7" and 21 gives "2,1".
        for (const std::int32_t t : *b.fixed)
            text += " " + std::to_string(t / 10) + "," + std::to_string(t % 10);
    }
    return text;
}

// Reads arguments left to right and stops at the first bad one, with the reason in error. Asking
// for help or the version only sets a flag, so a mistake later in the line still fails.
std::optional<SiteOptions> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error) {
    SiteOptions options;
    // These remember which switches appeared. The behaviour itself cannot tell, since ApplySwitch
    // clears one limit when it sets the other.
    bool sawShort = false, sawReset = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // With a start position of 0, rfind only tests whether the argument begins with the two
        // dashes.
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument " + arg;
            return std::nullopt;
        }
        const std::string name = arg.substr(2);
        const bool takesValue = NeedsValue(name) || NeedsText(name) || name == "port" ||
                                name == "seed" || name == "log";
        std::string value;
        if (takesValue) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // Takes the next argument as it is, even one that begins with dashes, and moves i past
            // it.
            value = args[++i];
        }
        std::uint64_t n = 0;
        if (name == "help") {
            options.help = true;
        } else if (name == "version") {
            options.version = true;
        } else if (name == "tls") {
            // The one option with two values, so it is left out of takesValue and checks for both
            // itself before moving i.
            if (i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty()) {
                error = "--tls needs a certificate file and a key file";
                return std::nullopt;
            }
            options.tlsCertificate = args[++i];
            options.tlsKey = args[++i];
        } else if (name == "port") {
            if (!ParseNumber(value, 65535, n)) {
                error = "--port needs a number from 0 to 65535";
                return std::nullopt;
            }
            options.port = static_cast<std::uint16_t>(n);
        } else if (name == "seed") {
            if (!ParseNumber(value, std::numeric_limits<std::uint64_t>::max(), n)) {
                error = "--seed needs a whole number";
                return std::nullopt;
            }
            options.seed = n;
        } else if (name == "log") {
            if (value.empty()) {
                error = "--log needs a file name";
                return std::nullopt;
            }
            options.logFile = value;
        } else if (name == "stall-accept") {
            options.stallAccept = true;
        } else if (name == "log-heads") {
            options.logHeads = true;
        } else {
            std::string why;
            if (!ApplySwitch(name, value, options.behaviour, why)) {
                // ApplySwitch's messages begin with the bare switch name, so putting dashes in
                // front gives the option as typed: "--status needs a number from 200 to 599". The
                // unknown case is worded anew around the whole argument.
                error = why.rfind("unknown", 0) == 0 ? "unknown option " + arg : "--" + why;
                return std::nullopt;
            }
            sawShort = sawShort || name == "short";
            sawReset = sawReset || name == "reset-after";
        }
    }
    if (sawShort && sawReset) {
        error = "--short and --reset-after exclude each other";
        return std::nullopt;
    }
    return options;
}

// All or nothing: a bad switch anywhere leaves behaviour as it was, with the reason in error. An
// empty query succeeds and changes nothing.
bool ApplyModeQuery(std::string_view query, Behaviour& behaviour, std::string& error) {
    Behaviour changed = behaviour;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Stray separators, as in "strict&&gzip", are skipped.
        if (item.empty())
            continue;
        // Splits at the first equals sign only, so a redirect URL may contain more of them.
        const std::size_t eq = item.find('=');
        const std::string_view name = item.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        // Tells a missing value from an empty one: "slow" gets this hint, while "slow=" goes on to
        // fail the number check in ApplySwitch.
        if (NeedsValue(name) && eq == std::string_view::npos) {
            error = std::string(name) + " needs a value: " + std::string(name) + "=N";
            return false;
        }
        if (!ApplySwitch(name, value, changed, error))
            return false;
    }
    behaviour = changed;
    return true;
}

std::string UsageLine() {
    return "Usage: contest-site [options]";
}

std::string UsageText() {
    // The raw string begins with a line break, which ends the usage line. The list is kept by
    // hand, so a new switch has to be added here as well as in ApplySwitch.
    return UsageLine() + R"(

A stand-in for the contest's web site, for trying out and testing the poller. It listens on
127.0.0.1 only and answers a request for /final with the final's standings page (HTTP/1.1 200,
Windows-1251, more than 11264 characters), whose five percentages drift from poll to poll, and
any other path but /mode with 404.
Its first line on standard output is "listening 127.0.0.1:PORT".

Options:
  --port N          port to listen on; 0 (the default) picks a free one
  --seed N          seed of the drift, for a repeatable sequence of standings
  --log FILE        append the request log to FILE instead of standard error
  --slow MS         wait MS milliseconds before answering (and before each piece)
  --trickle N       send the answer in pieces of N bytes, --slow MS apart
  --short N         send only the first N bytes of the answer, then close
  --reset-after N   send the first N bytes of the answer, then reset the connection
  --big-headers N   put about N bytes of extra header lines before the page
  --big-page N      pad the page (after its standings) to at least N bytes
  --no-answer       read the request and never answer; the connection stays open
  --garbage         answer with binary garbage instead of a page
  --no-markers      answer with a page that holds none of the standings markers
  --page-bytes N    cut the page to its first N bytes (a short page that still ends)
  --status N        answer every page request with the status N (404, 500, ...) instead
  --strict          answer 400 to a header name with white space in it, as nginx does
  --chunked N       send the page's body with chunked encoding, in chunks of N bytes
  --gzip            compress the page when the request's Accept-Encoding asks for gzip
  --redirect URL    answer the first page request with 301 to URL
  --redirect-all URL  answer every page request with 301 to URL (to itself: a loop)
  --log-heads       log every request head whole, its bytes escaped
  --fixed T,T,T,T,T serve these five percentages, in tenths (407,278,96,198,21), not the drift
  --stall-accept    never accept a connection (connecting clients hang)
  --tls CERT KEY    speak TLS (HTTPS) with the certificate chain CERT and the key KEY, PEM
  --help            show this text
  --version         show the version

Changing the mode while running: a request for /mode?SWITCHES, for example
  curl 'http://127.0.0.1:PORT/mode?normal&slow=500'
takes switches separated by '&', applied in order: normal (every switch back to its default),
standings, no-markers, garbage, no-answer, slow=MS, trickle=N, short=N, reset-after=N,
page-bytes=N, status=N, strict, chunked=N, gzip, redirect=URL, redirect-all=URL,
fixed=T,T,T,T,T.
/mode without switches tells the current mode. Control requests are always answered.

SIGINT or SIGTERM stops the site.
)";
}
