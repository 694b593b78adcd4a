#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a program says about its command line: its own options (all "--name"), whether it takes
// file names, and the texts --help prints.
struct ProgramOption {
    ProgramOption(std::string n, std::string h, std::string v = {})
        : name(std::move(n)), help(std::move(h)), value(std::move(v)) {}

    std::string name;   // "--headless"
    std::string help;   // lines apart by "\n"
    std::string value;  // what the option takes, for --help ("N", "URL"); none when empty
};

struct CommandLineSpec {
    std::string program;                // "Kordaxi"
    std::string version;                // the project's version
    std::vector<std::string> synopsis;  // forms of the call after the program's name
    std::string usage;                  // all forms in one, for the usage line
    std::string description;            // a paragraph, already wrapped
    std::vector<ProgramOption> options;
    bool takesFiles = false;
};

struct ParsedCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::vector<std::string> options;  // the program's own, in the order given, each once
    std::vector<std::string> files;    // every argument that is no option, "--" ending options
    // The values of the options that take one, as given ("--hold 3" or "--hold=3").
    std::vector<std::pair<std::string, std::string>> values;
    std::string error;  // UsageError: what was wrong

    bool Has(std::string_view option) const;
    // The option's value; the last one when it was given more than once.
    std::optional<std::string> Value(std::string_view option) const;
};

// Reads the arguments after argv[0]. An option that takes a value takes the next argument, or
// what follows "=" in the same one. --help (-h) and --version (-v) win over everything else.
// Qt's own single-dash options for a windowed run (-platform NAME, -style NAME, -reverse, ...)
// are let through for the toolkit to take; any other option is a usage error.
ParsedCommandLine ParseCommandLine(const CommandLineSpec& spec, int argc, const char* const* argv);

std::string HelpText(const CommandLineSpec& spec);
std::string VersionText(const CommandLineSpec& spec);
// "Usage: PROGRAM USAGE (PROGRAM --help tells more)", one line, for a usage error.
std::string UsageLine(const CommandLineSpec& spec);

// Help and version on out with 0, a usage error and the usage line on err with 2, and -1 when
// the program is to run.
int AnswerCommandLine(const CommandLineSpec& spec, const ParsedCommandLine& parsed,
                      std::FILE* out = stdout, std::FILE* err = stderr);
