/*
 * Decides whether a UTF-8 text is Russian by looking for two Latin words with no Russian word
 * between them. The text first loses its quoted parts, the contestants' names and the kept
 * phrases, then it is split at white space and each token is sorted into one of three kinds. Latin
 * tokens gather in a run, a Russian token ends the run, and neutral ones leave it as it is.
 */
#include "tests/common/RussianText.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sample/ContestantName.h"
#include "support/TextTrim.h"

namespace {

// Names that are written in Latin letters in a Russian text too.
constexpr std::array<std::string_view, 18> kProducts = {
    "Kordaxi",  "Confluo", "Prometheus", "OpenMetrics", "promtool", "Grafana",
    "xdg-open", "nohup",   "curl",       "webhook",     "Webhook",  "dword",
    "D-Bus",    "WxH",     "IPv6",       "IPv4",        "systemd",  "stdout"};

// Texts the programs have always shown as they are.
constexpr std::array<std::string_view, 1> kKeptPhrases = {"Time out"};

enum class Kind { Neutral, Russian, Latin };

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A Cyrillic letter in UTF-8 starts with 0xD0 or 0xD1.
bool HasCyrillic(std::string_view word) {
    return std::any_of(word.begin(), word.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == 0xD0 || u == 0xD1;
    });
}

// Double quotes need no place in this set: WithoutNames has already turned them into spaces.
std::string_view Trimmed(std::string_view word) {
    return Trim(word, ",.;:!?()[]{}'`<>|*");
}

// Cyrillic is tested first, so a token that mixes both alphabets, or a path with a Russian folder
// name, still ends a run.
Kind KindOf(std::string_view token) {
    if (HasCyrillic(token))
        return Kind::Russian;
    if (token.find("://") != std::string_view::npos || token.find('/') != std::string_view::npos)
        return Kind::Neutral;
    const std::string_view word = Trimmed(token);
    if (word.size() > 1 && word.front() == '-')
        return Kind::Neutral;  // an option's name
    if (word.empty() || !std::any_of(word.begin(), word.end(), IsAsciiLetter))
        return Kind::Neutral;
    // An exact match, case included, after trimming: "Prometheus," is found, while "prometheus"
    // would count as Latin.
    if (std::find(kProducts.begin(), kProducts.end(), word) != kProducts.end())
        return Kind::Neutral;
    // File and host names, versions, variables, settings keys.
    if (word.find_first_of("._@=\\0123456789+%$&#") != std::string_view::npos)
        return Kind::Neutral;
    if (std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return Kind::Neutral;  // FILE, HTTP, GMT
    if (!std::all_of(word.begin(), word.end(),
                     [](char c) { return IsAsciiLetter(c) || c == '-' || c == '\''; }))
        return Kind::Neutral;
    return Kind::Latin;
}

// The text with the names that may hold spaces taken out.
std::string WithoutNames(std::string_view text) {
    std::string out;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            // Each quote leaves a space, so the words on either side of a quoted name stay
            // separate tokens.
            quoted = !quoted;
            out += ' ';
        } else if (!quoted) {
            out += c;
        }
    }
    // These phrases hold spaces, so they must go before the split; left in, "Time out" would be
    // two Latin tokens and fail.
    std::vector<std::string> phrases(kKeptPhrases.begin(), kKeptPhrases.end());
    for (int i = 1; i <= kContestantCount; ++i)
        phrases.emplace_back(ContestantName(i));
    for (const std::string& phrase : phrases)
        for (std::size_t at; (at = out.find(phrase)) != std::string::npos;)
            out.replace(at, phrase.size(), " ");
    return out;
}

}  // namespace

::testing::AssertionResult IsRussian(std::string_view text) {
    const std::string plain = WithoutNames(text);
    // Views into plain, which must outlive them.
    std::vector<std::string_view> run;
    // Ends the current run: a lone Latin word is forgotten and the scan goes on, while two or more
    // give the failure to return.
    const auto failed = [&run, text]() -> std::optional<::testing::AssertionResult> {
        if (run.size() < 2) {
            run.clear();
            return std::nullopt;
        }
        std::string words;
        for (const std::string_view w : run)
            words += (words.empty() ? "" : " ") + std::string(w);
        return ::testing::AssertionFailure() << "Latin words \"" << words << "\" in: " << text;
    };
    std::size_t at = 0;
    while (at < plain.size()) {
        const std::size_t end = std::min(plain.find_first_of(" \t\r\n", at), plain.size());
        const std::string_view token = std::string_view(plain).substr(at, end - at);
        at = end + 1;
        if (token.empty())
            continue;
        switch (KindOf(token)) {
            case Kind::Russian:
                if (auto r = failed())
                    return *r;
                break;
            case Kind::Latin:
                run.push_back(token);
                break;
            case Kind::Neutral:
                break;
        }
    }
    // A run that reaches the end of the text has no Russian word to close it, as in "Ошибко!,
    // Connection refused".
    if (auto r = failed())
        return *r;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsRussianLines(std::string_view lines) {
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        // Quotes and runs start afresh on each line, and the first bad line decides the result.
        if (auto r = IsRussian(lines.substr(at, end - at)); !r)
            return r;
        at = end + 1;
    }
    return ::testing::AssertionSuccess();
}
