/*
 * Checks how a command line is parsed and how it is answered. Spec and Parse supply a fixed
 * program description and an argv, so a test names only its arguments and compares the parsed
 * result with a table row. Other tests hand such a result to AnswerCommandLine, with temporary
 * files in place of the standard streams, and check the return value and, for a usage error, the
 * exact text.
 */
#include "support/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Action = ParsedCommandLine::Action;

// The third field of --hold names its value and makes the option take one; --merge and --headless
// leave it out and are plain flags.
CommandLineSpec Spec(bool takesFiles) {
    CommandLineSpec spec;
    spec.program = "Prog";
    spec.version = "1.2.3";
    spec.synopsis = {"", "--merge FILE..."};
    spec.usage = "[--merge FILE...]";
    spec.options = {{"--merge", "merge"}, {"--headless", "no window"}, {"--hold", "readings", "N"}};
    spec.takesFiles = takesFiles;
    return spec;
}

// Builds argv as main receives it, program name first, so the parser has to skip that entry. The
// pointers borrow from args and the array is gone on return, so the result must not refer to it.
ParsedCommandLine Parse(const std::vector<std::string>& args, bool takesFiles = true) {
    std::vector<const char*> argv{"Prog"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return ParseCommandLine(Spec(takesFiles), static_cast<int>(argv.size()), argv.data());
}

struct Case {
    const char* name;
    std::vector<std::string> args;
    bool takesFiles;
    Action action;
    std::vector<std::string> options;
    std::vector<std::string> files;
};

}  // namespace

TEST(CommandLine, ReadsTheProgramsOptionsAndLetsTheToolkitsThrough) {
    const std::vector<Case> cases = {
        {"nothing", {}, true, Action::Run, {}, {}},
        {"files and an option anywhere",
         {"a.log", "--merge", "b.log"},
         true,
         Action::Run,
         {"--merge"},
         {"a.log", "b.log"}},
        {"help wins over an unknown option after it",
         {"--headless", "--help", "--bad"},
         true,
         Action::Help,
         {"--headless"},
         {}},
        {"-v is the version", {"-v"}, true, Action::Version, {}, {}},
        {"unknown option", {"--fast", "a.log"}, true, Action::UsageError, {}, {}},
        {"a toolkit option takes its value along",
         {"-platform", "offscreen", "-reverse"},
         true,
         Action::Run,
         {},
         {}},
        {"a toolkit option without its value", {"-style"}, true, Action::UsageError, {}, {}},
        {"-- ends the options",
         {"--merge", "--", "--help", "-x.log"},
         true,
         Action::Run,
         {"--merge"},
         {"--help", "-x.log"}},
        {"a file where none is taken", {"a.log"}, false, Action::UsageError, {}, {"a.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args, c.takesFiles);
        EXPECT_EQ(parsed.action, c.action);
        // A failed parse needs only a message. The lists gathered up to the error are not
        // compared, so a row's options and files have no effect here.
        if (c.action == Action::UsageError) {
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        EXPECT_EQ(parsed.options, c.options);
        EXPECT_EQ(parsed.files, c.files);
    }
}

TEST(CommandLine, UsageErrorGoesToStandardErrorWithTheUsageLineAndGivesTwo) {
    const CommandLineSpec spec = Spec(true);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const auto read = [](std::FILE* f) {
        std::rewind(f);
        std::string text;
        // The int keeps EOF apart from a 0xFF byte, which matters for text outside ASCII.
        for (int c; (c = std::fgetc(f)) != EOF;)
            text += static_cast<char>(c);
        return text;
    };

    EXPECT_EQ(AnswerCommandLine(spec, Parse({"--fast"}), out, err), 2);
    EXPECT_EQ(read(out), "");
    EXPECT_EQ(read(err),
              "Prog: неизвестный параметр --fast\nЗапуск: Prog [--merge FILE...] (подробнее: Prog "
              "--help)\n");
    // A command line that asks for a normal run gives -1: there is no exit code yet and the caller
    // goes on.
    EXPECT_EQ(AnswerCommandLine(spec, Parse({"a.log"}), out, err), -1);
    std::fclose(out);
    std::fclose(err);
}

TEST(CommandLine, AnOptionWithAValueTakesTheNextArgumentOrWhatFollowsTheEqualsSign) {
    struct ValueCase {
        const char* name;
        std::vector<std::string> args;
        Action action;
        // nullopt means the option was not given, which differs from --hold= giving an empty
        // string.
        std::optional<std::string> hold;
        std::vector<std::string> files;
    };
    const std::vector<ValueCase> cases = {
        {"apart", {"--hold", "3", "a.log"}, Action::Run, "3", {"a.log"}},
        {"joined", {"--hold=4"}, Action::Run, "4", {}},
        {"joined and empty", {"--hold="}, Action::Run, "", {}},
        {"a value that looks like an option", {"--hold", "--merge"}, Action::Run, "--merge", {}},
        {"the last one counts", {"--hold", "1", "--hold=2"}, Action::Run, "2", {}},
        {"not given", {"--merge"}, Action::Run, std::nullopt, {}},
        {"missing at the end", {"--merge", "--hold"}, Action::UsageError, std::nullopt, {}},
        {"a flag takes no value", {"--merge=yes"}, Action::UsageError, std::nullopt, {}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.action, c.action);
        if (c.action == Action::UsageError) {
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        EXPECT_EQ(parsed.Value("--hold"), c.hold);
        EXPECT_EQ(parsed.Has("--hold"), c.hold.has_value());
        EXPECT_EQ(parsed.files, c.files);
    }
}

TEST(CommandLine, HelpNamesTheValueAnOptionTakes) {
    const std::string help = HelpText(Spec(true));
    // Descriptions line up whether or not an option names a value: 2 spaces, 8 characters of
    // "--hold N" and 7 spaces make 17, as do 2, 7 and 8 for --merge.
    EXPECT_NE(help.find("\n  --hold N       readings\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --merge        merge\n"), std::string::npos) << help;
}

TEST(CommandLine, HelpThatCannotBeWrittenIsNoSuccess) {
    // Writes to /dev/full fail for lack of space, but stdio may hold short text in its buffer and
    // fail only on flushing. Returning 1 therefore needs the stream flushed and checked before the
    // call returns.
    std::FILE* full = std::fopen("/dev/full", "w");
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(full && err);
    EXPECT_EQ(AnswerCommandLine(Spec(true), Parse({"--help"}), full, err), 1);
    EXPECT_EQ(AnswerCommandLine(Spec(true), Parse({"--version"}), full, err), 1);
    std::fclose(full);
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    // The same request on a writable stream gives 0, so the 1 above comes from the failed write.
    EXPECT_EQ(AnswerCommandLine(Spec(true), Parse({"--version"}), out, err), 0);
    std::fclose(out);
    std::fclose(err);
}
