/*
 * Reads, checks, stores and describes the alert settings. ReadAlertSettings fills them from the
 * registry, and ApplyAlertOptions lays the command line over them; the gap, the webhook and the
 * command pass the same checks in both. A refused value adds a line to refusals and the rest is
 * still read. Refusal texts are Windows-1251 bytes, while the options' help and the literals of
 * the description are UTF-8.
 */
#include "alerts/AlertSettings.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "logs/NumberText.h"
#include "platform/TextSearch.h"
#include "support/TextTrim.h"
#include "support/UrlParts.h"

namespace {

std::string Named(std::string_view name, const std::string& why) {
    return std::string(name) + why;
}

// The whole text must be the number: "12" and "-3" pass, while "", "12x", " 5", "+5" and a number
// too big for 64 bits give nothing. Callers that allow blanks around it trim first.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return n;
}

// Takes the number in whichever form the registry returns it: an integer as it is, a double cut
// toward zero, a string if all of it is a whole number. Anything else, a string like "2x" too,
// gives the fallback without a word.
std::int64_t DwordOr(const Registry& registry, const char* name, std::int64_t fallback) {
    const RegVariant v =
        registry.Value(HKEY_CURRENT_USER, kAlertSettingsKey, name, REG_DWORD, RegVariant());
    if (const auto* i = std::get_if<std::int32_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&v))
        if (const auto n = WholeNumber(*s))
            return *n;
    return fallback;
}

std::string TextOf(const Registry& registry, const char* name, char separator) {
    return VariantText(registry.Value(HKEY_CURRENT_USER, kAlertSettingsKey, name, REG_SZ,
                                      RegVariant(std::string())),
                       separator);
}

std::string Trimmed(std::string_view text) {
    return std::string(Trim(text));
}

}  // namespace

std::optional<std::string> CheckGapText(std::string_view name, std::string_view text,
                                        std::optional<double>& gap) {
    // Reset before any check, so a refused or empty text leaves the rule off and not at its former
    // value. Empty text is no refusal; 0 and 100 themselves pass.
    gap.reset();
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty())
        return std::nullopt;
    const std::optional<double> value = ParseLogNumber(trimmed);
    if (!value)
        return Named(name, ": \xED\xE5 \xF7\xE8\xF1\xEB\xEE: " + trimmed);
    if (*value < 0)
        return Named(name,
                     ": \xF0\xE0\xE7\xF0\xFB\xE2 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
                     "\xE1\xFB\xF2\xFC \xEE\xF2\xF0\xE8\xF6\xE0\xF2\xE5\xEB\xFC\xED\xFB\xEC");
    if (*value > 100)
        return Named(name,
                     ": \xF0\xE0\xE7\xF0\xFB\xE2 \xED\xE5 \xEC\xEE\xE6\xE5\xF2 "
                     "\xE1\xFB\xF2\xFC \xE1\xEE\xEB\xFC\xF8\xE5 100");
    gap = *value;
    return std::nullopt;
}

std::optional<std::string> CheckWebhookUrl(std::string_view name, std::string_view url) {
    // Masks the user information, since this reason is shown and may quote a URL with a password
    // in it.
    const auto notParsed = [&] {
        return Named(name, ": \xE0\xE4\xF0\xE5\xF1 \xED\xE5 \xF0\xE0\xE7\xEE\xE1\xF0\xE0\xED: " +
                               MaskUserInfo(url));
    };
    // Blanks, control characters and bytes outside ASCII are refused, so a host or path with other
    // letters must come already encoded.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
            return notParsed();
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts || parts->scheme.empty())
        return notParsed();
    if (!StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "http://"))
        return Named(name,
                     ": \xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xF1\xF5\xE5\xEC\xE0 \xAB" +
                         std::string(parts->scheme) +
                         "\xBB, \xED\xF3\xE6\xED\xE0 http \xE8\xEB\xE8 https");
    const HostPort authority = SplitHostPort(parts->hostPort);
    if (authority.fault != AuthorityFault::None || authority.bareV6)
        return notParsed();
    return std::nullopt;
}

std::string ShownWebhook(std::string_view url) {
    const std::optional<UrlParts> parts = SplitUrl(url);
    if (!parts)
        return "...";
    std::string shown = std::string(parts->scheme) + "://" + std::string(parts->hostPort);
    if (parts->rest.size() > 1)
        shown += "/...";
    return shown;
}

std::vector<std::string> SplitCommand(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, because '' and "" are words too: run 'a b'"c" '' gives
    // three words, run, a bc and an empty one. Quoted and bare pieces that touch join into one
    // word.
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string may hold anything, so it is emptied before the next word starts.
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            inWord = true;
            const auto close = command.find('\'', i + 1);
            // A quote that is never closed takes the rest of the command. Setting i to the closing
            // quote lets the loop's own step pass over it.
            const auto end = close == std::string_view::npos ? command.size() : close;
            word.append(command.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            inWord = true;
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size() &&
                    (command[i + 1] == '"' || command[i + 1] == '\\'))
                    ++i;
                word.push_back(command[i]);
            }
        } else if (c == '\\' && i + 1 < command.size()) {
            inWord = true;
            word.push_back(command[++i]);
        } else {
            // A backslash that ends the command also comes here and stays as it is, having no
            // character to keep.
            inWord = true;
            word.push_back(c);
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// A program with a "/" comes back as given, unchecked. A bare name gives the first match on PATH,
// which holds a "/", or itself when there is none; CheckCommand tells the two apart by that "/".
std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        // An empty entry, as between the colons of "/bin::/usr/bin", means the current directory,
        // as POSIX has it for PATH.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        // access alone would also accept a directory that may be searched, hence the second test.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return program;
}

// Looks only at the first word; the arguments are not checked. A command with no words is no
// refusal: it means the channel is off.
std::optional<std::string> CheckCommand(std::string_view name, std::string_view command) {
    const std::vector<std::string> words = SplitCommand(command);
    if (words.empty())
        return std::nullopt;
    const std::string program = FindProgram(words.front());
    std::error_code error;
    // The form with an error code doesn't throw; a path that can't be found gives a status that
    // exists rejects below.
    const auto status = std::filesystem::status(program, error);
    // A name still without a "/" was not found on PATH. Without this test a file of that name in
    // the current directory would pass.
    if (program.find('/') == std::string::npos || !std::filesystem::exists(status))
        return Named(name,
                     ": \xED\xE5\xF2 \xF2\xE0\xEA\xEE\xE9 "
                     "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB: " +
                         words.front());
    // The path exists but can't be run: a directory, say, or a file without the execute
    // permission. It gets a reason of its own, so the user knows the path itself was right.
    if (!std::filesystem::is_regular_file(status) || ::access(program.c_str(), X_OK) != 0)
        return Named(name,
                     ": \xED\xE5 \xE8\xF1\xEF\xEE\xEB\xED\xFF\xE5\xEC\xFB\xE9 "
                     "\xF4\xE0\xE9\xEB: " +
                         words.front());
    return std::nullopt;
}

AlertSettings ReadAlertSettings(const Registry& registry, char decimalSeparator) {
    AlertSettings s;
    s.rules.lead = DwordOr(registry, kAlertLeadName, 0) != 0;
    const std::int64_t hold = DwordOr(registry, kAlertHoldName, 2);
    // A refused hold keeps the default of 2. The cap of a million makes the 64-bit number fit an
    // int.
    if (hold < 1)
        s.refusals.push_back(std::string(kAlertHoldName) +
                             ": \xED\xF3\xE6\xED\xEE \xED\xE5 \xEC\xE5\xED\xFC\xF8\xE5 1");
    else
        s.rules.hold = static_cast<int>(std::min<std::int64_t>(hold, 1000000));
    if (auto why = CheckGapText(kAlertGapName, TextOf(registry, kAlertGapName, decimalSeparator),
                                s.rules.gap))
        s.refusals.push_back(std::move(*why));
    // Unlike the option, a negative number here becomes 0, which is off, with no refusal.
    s.rules.broken = static_cast<int>(
        std::clamp<std::int64_t>(DwordOr(registry, kAlertBrokenName, 0), 0, 1000000));
    s.desktop = DwordOr(registry, kAlertDesktopName, 1) != 0;
    const std::string webhook = Trimmed(TextOf(registry, kAlertWebhookName, decimalSeparator));
    // A refused webhook is not stored, so the empty string from the default keeps the channel off;
    // the command below works the same way.
    if (auto why = webhook.empty() ? std::nullopt : CheckWebhookUrl(kAlertWebhookName, webhook))
        s.refusals.push_back(std::move(*why));
    else
        s.webhook = webhook;
    const std::string command = Trimmed(TextOf(registry, kAlertCommandName, decimalSeparator));
    if (auto why = CheckCommand(kAlertCommandName, command))
        s.refusals.push_back(std::move(*why));
    else
        s.command = command;
    return s;
}

// Writes every setting each time, with off as 0 or empty text, and leaves refusals out. The gap is
// written with the caller's separator, 1.5 as "1,5" for a comma, and CheckGapText takes it back
// when read.
void WriteAlertSettings(Registry& registry, const AlertSettings& s, char decimalSeparator) {
    const auto dword = [&](const char* name, std::int64_t value) {
        registry.SetValue(HKEY_CURRENT_USER, kAlertSettingsKey, name, REG_DWORD, RegVariant(),
                          RegVariant(static_cast<std::int32_t>(value)));
    };
    const auto text = [&](const char* name, const std::string& value) {
        registry.SetValue(HKEY_CURRENT_USER, kAlertSettingsKey, name, REG_SZ, RegVariant(),
                          RegVariant(value));
    };
    dword(kAlertLeadName, s.rules.lead ? 1 : 0);
    dword(kAlertHoldName, s.rules.hold);
    text(kAlertGapName, s.rules.gap ? FormatGeneral(*s.rules.gap, decimalSeparator) : "");
    dword(kAlertBrokenName, s.rules.broken);
    dword(kAlertDesktopName, s.desktop ? 1 : 0);
    text(kAlertWebhookName, s.webhook);
    text(kAlertCommandName, s.command);
}

// An option that isn't given leaves its setting alone. --alert-lead has no value, so it can turn
// the rule on but not off.
void ApplyAlertOptions(const ParsedCommandLine& parsed, AlertSettings& s) {
    if (parsed.Has("--alert-lead"))
        s.rules.lead = true;
    if (const auto hold = parsed.Value("--alert-hold")) {
        const auto n = WholeNumber(Trimmed(*hold));
        // A refused hold leaves the one from the settings in force, since hold alone turns no rule
        // on or off.
        if (!n || *n < 1)
            s.refusals.push_back(
                "--alert-hold: \xED\xF3\xE6\xED\xEE \xED\xE5 "
                "\xEC\xE5\xED\xFC\xF8\xE5 1");
        else
            s.rules.hold = static_cast<int>(std::min<std::int64_t>(*n, 1000000));
    }
    // CheckGapText resets the gap itself, so an empty or refused option turns the rule off even if
    // the settings had it on.
    if (const auto gap = parsed.Value("--alert-gap"))
        if (auto why = CheckGapText("--alert-gap", *gap, s.rules.gap))
            s.refusals.push_back(std::move(*why));
    if (const auto broken = parsed.Value("--alert-broken")) {
        const auto n = WholeNumber(Trimmed(*broken));
        if (!n || *n < 0) {
            s.refusals.push_back(
                "--alert-broken: \xED\xF3\xE6\xED\xEE \xF6\xE5\xEB\xEE\xE5 "
                "\xF7\xE8\xF1\xEB\xEE \xED\xE5 \xEC\xE5\xED\xFC\xF8\xE5 0: " +
                *broken);
            // Turns the rule off instead of falling back to the stored number, which the user
            // meant to replace.
            s.rules.broken = 0;
        } else {
            s.rules.broken = static_cast<int>(std::min<std::int64_t>(*n, 1000000));
        }
    }
    if (const auto url = parsed.Value("--webhook")) {
        // Cleared first, so a refused URL never leaves alerts going to the stored address, and an
        // empty one turns the webhook off for this run. The command is treated likewise.
        s.webhook.clear();
        const std::string webhook = Trimmed(*url);
        if (auto why = webhook.empty() ? std::nullopt : CheckWebhookUrl("--webhook", webhook))
            s.refusals.push_back(std::move(*why));
        else
            s.webhook = webhook;
    }
    if (const auto command = parsed.Value("--alert-command")) {
        s.command.clear();
        if (auto why = CheckCommand("--alert-command", *command))
            s.refusals.push_back(std::move(*why));
        else
            s.command = Trimmed(*command);
    }
}

// The names must match those ApplyAlertOptions asks for. An entry with a third text takes a value;
// --alert-lead has none.
std::vector<ProgramOption> AlertProgramOptions() {
    return {
        {"--alert-lead",
         "оповещать, когда новый лидер лидирует столько показаний подряд,\n"
         "сколько задано в --alert-hold (настройка Software\\Kordaxi\\Alerts\n"
         "\"Lead\", dword 0/1)"},
        {"--alert-hold", "сколько показаний подряд нужно новому лидеру (\"Hold\", dword, 2)", "N"},
        {"--alert-gap",
         "оповещать, когда разрыв между первыми двумя падает до PCT пунктов или\n"
         "ниже, снова после того, как он был выше PCT + 0.5 (\"Gap\", текст, \".\" или\n"
         "\",\"; пусто значит выключено)",
         "PCT"},
        {"--alert-broken",
         "оповещать, когда N опросов подряд не дают верного показания, и когда\n"
         "показания снова идут (\"Broken\", dword, 0 значит выключено)",
         "N"},
        {"--webhook",
         "отправлять каждое оповещение как JSON методом POST на этот адрес http://\n"
         "или https:// (\"Webhook\", текст)",
         "URL"},
        {"--alert-command",
         "запускать эту программу с её аргументами, без оболочки, оповещение на\n"
         "её стандартном вводе (\"Command\", текст)",
         "PATH"},
    };
}

std::string DescribeAlerts(const AlertSettings& s, char decimalSeparator, bool headless) {
    std::string rules;
    // Puts ", " before each item but the first.
    const auto add = [](std::string& list, const std::string& item) {
        list += list.empty() ? item : ", " + item;
    };
    if (s.rules.lead)
        add(rules, "смена лидера (подряд " + std::to_string(s.rules.hold) + ")");
    if (s.rules.gap)
        add(rules, "разрыв " + FormatGeneral(*s.rules.gap, decimalSeparator));
    if (s.rules.broken > 0)
        add(rules, "обрыв после опросов подряд: " + std::to_string(s.rules.broken));
    // Decided before the log rule is added: that one is on only along with another, as in AnyOn,
    // so alone it must not make the list look filled. With no rule on, the channels aren't named
    // either.
    if (rules.empty())
        return "нет";
    add(rules, "лог не пишется");
    std::string channels;
    // A headless run names the standard output and passes over the desktop, even when that is set.
    if (headless)
        add(channels, "стандартный вывод");
    else if (s.desktop)
        add(channels, "рабочий стол");
    if (!s.webhook.empty())
        add(channels, "webhook " + ShownWebhook(s.webhook));
    // The program only: its arguments may hold a token as well.
    if (const std::vector<std::string> words = SplitCommand(s.command); !words.empty())
        add(channels, "команда " + words.front());
    return rules + "; куда: " + channels;
}
