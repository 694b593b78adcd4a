/*
 * Sorts a program's arguments by what its CommandLineSpec lists and produces the texts and exit
 * statuses that answer them. ParseCommandLine walks the arguments once and prints nothing: it
 * leaves files, own options, values and an action in a ParsedCommandLine. AnswerCommandLine then
 * acts on that action, building its text with HelpText, VersionText or UsageLine. The functions
 * share no state beyond the spec and the parsed result handed to them, so a caller parses first,
 * answers next, and starts its real work only on -1.
 */
#include "support/CommandLine.h"

#include <algorithm>
#include <array>

namespace {

// The options every Qt GUI program accepts, with a value or without.
constexpr std::array<std::string_view, 12> kToolkitWithValue = {
    "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
    "-qwindowgeometry", "-qwindowicon",        "-qwindowtitle",  "-session",
    "-display",         "-geometry",           "-style",         "-stylesheet",
};
// These take nothing, so the argument after one is still read for itself: "-reverse a.txt" gives
// the file a.txt.
constexpr std::array<std::string_view, 2> kToolkitAlone = {"-reverse", "-widgetcount"};
// The "=" is part of each prefix, so "-style=x" is matched here, while a bare "-style" is found in
// the list above and takes the next argument.
constexpr std::array<std::string_view, 3> kToolkitJoined = {
    "-style=", "-stylesheet=", "-qmljsdebugger="};

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& list, std::string_view arg) {
    return std::find(list.begin(), list.end(), arg) != list.end();
}

// The program's own option that ARG names: "--name", or "--name=VALUE" for one with a value.
const ProgramOption* OwnOption(const CommandLineSpec& spec, std::string_view arg) {
    for (const ProgramOption& o : spec.options) {
        if (arg == o.name)
            return &o;
        // The "=" must follow the name at once: with "--hold" listed, "--hold=3" matches and
        // "--holder" does not. An option that takes no value is not matched with "=", so it ends
        // as an unknown option.
        if (!o.value.empty() && arg.size() > o.name.size() && arg.starts_with(o.name) &&
            arg[o.name.size()] == '=')
            return &o;
    }
    return nullptr;
}

bool JoinedToolkitOption(std::string_view arg) {
    return std::any_of(kToolkitJoined.begin(), kToolkitJoined.end(),
                       [arg](std::string_view prefix) { return arg.starts_with(prefix); });
}

}  // namespace

bool ParsedCommandLine::Has(std::string_view option) const {
    return std::find(options.begin(), options.end(), option) != options.end();
}

// Searches from the back, so "--hold 3 --hold=5" gives 5. An option given as "--hold=" has an
// empty value, which differs from nullopt, the answer for one without any value.
std::optional<std::string> ParsedCommandLine::Value(std::string_view option) const {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (it->first == option)
            return it->second;
    return std::nullopt;
}

ParsedCommandLine ParseCommandLine(const CommandLineSpec& spec, int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty argument, which the next test counts as a file.
        const std::string_view arg = argv[i] ? argv[i] : "";
        // A lone "-" is a file too, and after "--" so is everything else, "--help" included.
        if (optionsEnded || arg.empty() || arg == "-" || arg.front() != '-') {
            parsed.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Returning at once drops any usage error noted earlier and leaves the later arguments
            // unread.
            parsed.action = ParsedCommandLine::Action::Help;
            return parsed;
        } else if (arg == "--version" || arg == "-v") {
            parsed.action = ParsedCommandLine::Action::Version;
            return parsed;
        } else if (const ProgramOption* own = OwnOption(spec, arg)) {
            // The name is listed once however often it is given, but every value is kept, in
            // order, for Value to choose from.
            if (!parsed.Has(own->name))
                parsed.options.push_back(own->name);
            if (own->value.empty())
                continue;
            // Only the first "=" divides, so "--url=a=b" gives the value "a=b".
            if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
                parsed.values.emplace_back(own->name, std::string(arg.substr(equals + 1)));
            } else if (i + 1 < argc && argv[i + 1]) {
                // The next argument is taken whatever it looks like, even with a leading dash, and
                // the step of i keeps it from being read again as a file or an option.
                parsed.values.emplace_back(own->name, argv[++i]);
            } else if (parsed.action == ParsedCommandLine::Action::Run) {
                parsed.action = ParsedCommandLine::Action::UsageError;
                parsed.error = "параметру " + own->name + " нужно значение";
            }
        } else if (Among(kToolkitWithValue, arg)) {
            if (i + 1 >= argc) {
                parsed.action = ParsedCommandLine::Action::UsageError;
                parsed.error = "параметру " + std::string(arg) + " нужно значение";
            }
            // The value belongs to the toolkit; without this step "-platform offscreen" would
            // leave "offscreen" among the files.
            ++i;
        } else if (!Among(kToolkitAlone, arg) && !JoinedToolkitOption(arg)) {
            parsed.action = ParsedCommandLine::Action::UsageError;
            parsed.error = "неизвестный параметр " + std::string(arg);
        }
    }
    // Checked only after the loop and only while the action is still Run, so that an error already
    // found keeps its own message.
    if (parsed.action == ParsedCommandLine::Action::Run && !spec.takesFiles &&
        !parsed.files.empty()) {
        parsed.action = ParsedCommandLine::Action::UsageError;
        parsed.error = "лишний аргумент " + parsed.files.front();
    }
    return parsed;
}

std::string UsageLine(const CommandLineSpec& spec) {
    return "Запуск: " + spec.program + " " + spec.usage + " (подробнее: " + spec.program +
           " --help)\n";
}

std::string HelpText(const CommandLineSpec& spec) {
    std::string text = "Запуск:\n";
    for (const std::string& form : spec.synopsis)
        text += "  " + spec.program + (form.empty() ? "" : " " + form) + "\n";
    text += "\n" + spec.description + "\n\nПараметры:\n";
    // A copy, because the names are widened with their values below and the spec must stay as it
    // was.
    std::vector<ProgramOption> all = spec.options;
    for (ProgramOption& o : all)
        if (!o.value.empty())
            o.name += " " + o.value;
    all.push_back({"-h, --help", "вывести эту справку и выйти"});
    all.push_back({"-v, --version", "вывести версию и выйти"});
    std::size_t width = 0;
    for (const ProgramOption& o : all)
        width = std::max(width, o.name.size());
    // Two spaces before the name and two after the widest one. With a width of 13 the help starts
    // at column 17, and an 8-character name is padded by 7.
    const std::string indent(width + 4, ' ');
    for (const ProgramOption& o : all) {
        text += "  " + o.name + std::string(width - o.name.size() + 2, ' ');
        // A help of several lines goes on under its first.
        for (const char c : o.help)
            text += c == '\n' ? "\n" + indent : std::string(1, c);
        text += "\n";
    }
    return text;
}

std::string VersionText(const CommandLineSpec& spec) {
    return spec.program + " " + spec.version + "\n";
}

namespace {

// A help or a version that could not be printed (a full disk, a closed pipe) is no success.
int Printed(const std::string& text, std::FILE* out, std::FILE* err, const std::string& program) {
    // The flush is part of the test: fputs may only fill the buffer, and a full disk then shows up
    // when it is written out.
    if (std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0)
        return 0;
    std::fprintf(err, "%s: текст не удалось вывести\n", program.c_str());
    return 1;
}

}  // namespace

int AnswerCommandLine(const CommandLineSpec& spec, const ParsedCommandLine& parsed, std::FILE* out,
                      std::FILE* err) {
    switch (parsed.action) {
        case ParsedCommandLine::Action::Help:
            return Printed(HelpText(spec), out, err, spec.program);
        case ParsedCommandLine::Action::Version:
            return Printed(VersionText(spec), out, err, spec.program);
        case ParsedCommandLine::Action::UsageError:
            std::fprintf(err, "%s: %s\n%s", spec.program.c_str(), parsed.error.c_str(),
                         UsageLine(spec).c_str());
            return 2;
        case ParsedCommandLine::Action::Run:
            break;
    }
    // Outside the statuses 0, 1 and 2 returned above, so the caller can tell "go on and run" from
    // a finished answer.
    return -1;
}
