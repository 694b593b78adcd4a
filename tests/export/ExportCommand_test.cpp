// Confluo --export as a script runs it, its output read back by the tools it is made for:
// Python's csv module, and promtool's backfill into a Prometheus block.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "export/ExportFormats.h"
#include "logs/DateText.h"
#include "logs/LogLine.h"
#include "logs/LogReader.h"
#include "logs/NumberText.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"

namespace {

// In the order of P(1) to P(5): the CSV header and the contestant labels are checked against this
// array by index.
const char* const kNames[] = {"Kordaxi Volimir", "Tarvelko Tolmar", "Kelvadov Orsen",
                              "Zelvarova Ingrit", "Porvakin Demsar"};

// Builds one log line of seven fields: date, time and five numbers, apart by tabs and ended with
// CR LF. The day is one of December 2026 and seconds count from its midnight, so Line(24, 3600,
// ...) is 01:00:00 on the 24th. Seconds do not carry into the next day; callers keep them below
// 86400.
std::string Line(int day, int seconds, const double (&p)[5], char separator) {
    std::string line = FormatDateText(DayNumberFromCivil(2026, 12, day));
    line += '\t';
    line += FormatTimeText(TimeValueFromSeconds(seconds));
    for (const double v : p) {
        line += '\t';
        line += FormatGeneral(v, separator);
    }
    return line + "\r\n";
}

// Three logs the merge has work with: one in order with a user's comma, one out of order with
// repeats and moments the first one also has, one with "." and a line of no seven fields.
void WriteLogs(const std::string& dir) {
    std::string a(HeaderLine()), b(HeaderLine()), c(HeaderLine());
    // One sample every 10 seconds on the 24th, from 01:00:00 (i = 0) to 02:06:30 (i = 399).
    for (int i = 0; i < 400; ++i) {
        const double p[5] = {10 + i % 7 * 0.25, 20.5, 30, 25.0 - i % 3, 14.5 + i % 7 * 0.01};
        a += Line(24, 3600 + i * 10, p, ',');
    }
    // i falls from 399 to 0, so the times run backwards while the date alternates: odd i is the
    // 24th, even i the 23rd. The odd ones meet moments of a.log with other values: at i = 1 the
    // first number is 10.25 there and 11.5 here.
    for (int i = 400; i-- > 0;) {
        const double p[5] = {11 + i % 5 * 0.5, 20.5, 30, 25, 13.75};
        b += Line(i % 2 ? 24 : 23, 3600 + i * 10, p, ',');
        b += Line(i % 2 ? 24 : 23, 3600 + i * 10, p, ',');  // a repeat
    }
    // This line has no tab, so it is a single field and the merge must get past it to the good
    // sample below.
    c += "a line of no seven fields\r\n";
    const double p[5] = {1.125, 2, 3, 4, 89.875};
    c += Line(25, 0, p, '.');
    WriteFile(dir + "/a.log", a);
    WriteFile(dir + "/b.log", b);
    WriteFile(dir + "/c.log", c);
}

// What the merge itself keeps: its delta log, written by Confluo --merge in a copy.
std::vector<minime> MergedSamples(const TempDir& tmp) {
    // A folder of its own keeps this delta log out of the work folder, where the CSV test checks
    // that an export leaves none.
    const std::string copy = tmp.file("merge");
    std::filesystem::create_directory(copy);
    WriteLogs(copy);
    const ProgramRun run =
        RunProgram({CONFLUO_BINARY, "--merge", "a.log", "b.log", "c.log"}, copy, tmp.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Samples are kept in the order of the delta log, since the CSV test compares them with the
    // rows one by one.
    std::vector<minime> samples;
    const LogReadResult read = ReadLogLines(ReadWholeFile(copy + "/" + kDeltaLogName), 0,
                                            [&](const minime& s) { samples.push_back(s); });
    EXPECT_TRUE(read.complete);
    return samples;
}

// A separator at the very end adds no empty part, but empty parts in between stay: "a\n\nb\n"
// gives "a", "" and "b". So the output of a program splits into exactly its lines, and an empty
// text gives no parts.
std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, at);)
        parts.push_back(part);
    return parts;
}

std::string IsoOf(const minime& s) {
    std::string iso;
    AppendIsoUtc(iso, s);
    return iso;
}

}  // namespace

TEST(ExportCommand, CsvReadByPythonHoldsTheMergedSamples) {
    TempDir tmp;
    const std::vector<minime> merged = MergedSamples(tmp);
    // a.log alone has 400 samples, and b.log adds 200 moments on the 23rd. More than 500 therefore
    // shows that the merge took in more than one log, and that the comparison below is not made on
    // a nearly empty list.
    ASSERT_GT(merged.size(), 500u);
    const std::string work = tmp.file("work");
    std::filesystem::create_directory(work);
    WriteLogs(work);

    // The Russian locale writes decimals with a comma. The export must keep to the point under it
    // too, which the check for commas in the fields below relies on.
    const ProgramRun run =
        RunProgram({CONFLUO_BINARY, "--export", "csv", "a.log", "b.log", "c.log", "-o", "out.csv"},
                   work, tmp.path(), {"LC_ALL=ru_RU.UTF-8"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(work + "/" + kDeltaLogName));
    const std::string csv = ReadWholeFile(work + "/out.csv");
    // Python's utf-8 decoding keeps a byte order mark as a character, which would become part of
    // the first column's name.
    ASSERT_FALSE(csv.starts_with("\xEF\xBB\xBF"));
    // Every line ends in CR LF; no LF stands alone.
    for (std::size_t lf = csv.find('\n'); lf != std::string::npos; lf = csv.find('\n', lf + 1))
        ASSERT_TRUE(lf > 0 && csv[lf - 1] == '\r') << "at byte " << lf;

    // Python's reader with the RFC's dialect: each row's fields apart by one unit separator.
    const ProgramRun py =
        RunProgram({"/usr/bin/python3", "-c",
                    "import csv,sys\n"
                    "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
                    "    for row in csv.reader(f, strict=True):\n"
                    "        print('\\x1f'.join(row) + '|' + repr([float(x) for x in row[1:]] if "
                    "row[0] != 'time' else []))\n",
                    work + "/out.csv"},
                   work, tmp.path());
    // The script itself is a check: malformed quoting under strict, bytes that are not UTF-8, or a
    // number float() cannot take, such as "12,5", raise an exception and end it with a nonzero
    // code.
    ASSERT_EQ(py.exitCode, 0) << py.err;
    const std::vector<std::string> rows = Split(py.out, '\n');
    // One row more than there are samples, for the header.
    ASSERT_EQ(rows.size(), merged.size() + 1);
    // Only the text before "|" holds the fields. The list after it is there to make Python convert
    // the numbers.
    const std::vector<std::string> header = Split(rows[0].substr(0, rows[0].find('|')), '\x1f');
    ASSERT_EQ(header.size(), 6u);
    EXPECT_EQ(header[0], "time");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(header[static_cast<std::size_t>(i + 1)], kNames[i]);
    for (std::size_t r = 0; r < merged.size(); ++r) {
        const std::string& row = rows[r + 1];
        const std::vector<std::string> fields = Split(row.substr(0, row.find('|')), '\x1f');
        ASSERT_EQ(fields.size(), 6u) << row;
        EXPECT_EQ(fields[0], IsoOf(merged[r]));
        for (int i = 1; i <= 5; ++i) {
            const std::optional<double> v = ParseLogNumber(fields[static_cast<std::size_t>(i)]);
            ASSERT_TRUE(v) << row;
            // Compared without tolerance: the text in the CSV must read back to the very same
            // double, so an export that rounded to fewer digits would fail here.
            EXPECT_EQ(*v, merged[r].P(i)) << row;
            EXPECT_EQ(fields[static_cast<std::size_t>(i)].find(','), std::string::npos);
        }
    }
}

TEST(ExportCommand, OpenMetricsBackfilledByPromtoolReadsBackAsTheMergedSamples) {
    TempDir tmp;
    const std::vector<minime> merged = MergedSamples(tmp);
    const std::string work = tmp.file("work");
    std::filesystem::create_directory(work);
    WriteLogs(work);

    // With no -o the metrics go to standard output, from where the test saves them for promtool.
    const ProgramRun run = RunProgram(
        {CONFLUO_BINARY, "--export", "openmetrics", "a.log", "b.log", "c.log"}, work, tmp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // OpenMetrics text must end with this marker, and promtool refuses input without it. The
    // leading line feed checks that the marker has a line to itself.
    ASSERT_TRUE(run.out.ends_with("\n# EOF\n"));
    WriteFile(work + "/history.om", run.out);

    const ProgramRun create = RunProgram(
        {"/usr/bin/promtool", "tsdb", "create-blocks-from", "openmetrics", "history.om", "blocks"},
        work, tmp.path());
    ASSERT_EQ(create.exitCode, 0) << create.out << create.err;
    // The dump opens the folder as a database, which has a write-ahead log.
    std::filesystem::create_directory(work + "/blocks/wal");
    const ProgramRun dump =
        RunProgram({"/usr/bin/promtool", "tsdb", "dump", "blocks"}, work, tmp.path());
    ASSERT_EQ(dump.exitCode, 0) << dump.err;

    // {__name__="kordaxi_percent", contestant="NAME"} VALUE MILLISECONDS
    std::map<std::pair<std::string, long long>, double> stored;
    for (const std::string& line : Split(dump.out, '\n')) {
        // The opening pattern is 12 characters long, so the name starts at open + 12 and ends at
        // close. The value and the time follow two characters after close, past the quote and the
        // brace. This needs contestant to be the last label in the braces.
        const std::size_t open = line.find("contestant=\""), close = line.find("\"}");
        ASSERT_NE(open, std::string::npos) << line;
        ASSERT_NE(line.find("__name__=\"kordaxi_percent\""), std::string::npos) << line;
        const std::string name = line.substr(open + 12, close - open - 12);
        std::istringstream rest(line.substr(close + 2));
        double value = 0;
        long long ms = 0;
        rest >> value >> ms;
        // emplace reports false for a key already there, so two stored values for one contestant
        // at one moment fail the test.
        ASSERT_TRUE(stored.emplace(std::make_pair(name, ms), value).second) << line;
    }
    // Of samples of one second, the one the merge puts first.
    std::map<std::pair<std::string, long long>, double> expected;
    // emplace leaves an existing entry as it is, so later samples of the same second are ignored.
    // At 01:00:10 on the 24th both a.log and b.log have one, and the order of the merge decides
    // which is expected. Seconds are multiplied by 1000 to match the milliseconds of the dump.
    for (const minime& s : merged)
        for (int i = 1; i <= 5; ++i)
            expected.emplace(std::make_pair(kNames[i - 1], UnixSeconds(s) * 1000), s.P(i));
    EXPECT_EQ(stored, expected);
}

TEST(ExportCommand, BadInputGivesItsExitCodeAndNoOutputFile) {
    TempDir tmp;
    const std::string work = tmp.file("work");
    std::filesystem::create_directory(work);
    WriteLogs(work);
    WriteFile(work + "/bad.log", std::string(HeaderLine()) +
                                     "24.12.2026\t10:00:00\t1\t2\t3\t4\t5\r\n" +
                                     "24.12.2026\t10:00:10\t1\tx\t3\t4\t5\r\n");
    // Stands for the result of an earlier export, which a failed one must leave untouched.
    WriteFile(work + "/kept.csv", "old");
    const std::string logA = ReadWholeFile(work + "/a.log");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* told;
    };
    // Code 1 goes with files that cannot be read or written, code 2 with wrong arguments. In the
    // first case a good log comes before the bad one, so an output written as the logs are read
    // would already have replaced kept.csv. The last case spells its output "./a.log", so
    // comparing the names as text would not find that it is an input.
    const Case cases[] = {
        {{"--export", "csv", "a.log", "bad.log", "-o", "kept.csv"}, 1, "bad.log, строка 3"},
        {{"--export", "openmetrics", "bad.log", "-o", "new.om"}, 1, "bad.log, строка 3"},
        {{"--export", "csv", "a.log", "missing.log", "-o", "new.csv"},
         1,
         "missing.log: нет такого файла или папки"},
        {{"--export", "csv", "a.log", "-o", "no/such/folder/x.csv"},
         1,
         "no/such/folder/x.csv: нет такого файла или папки"},
        {{"--export", "xml", "a.log"}, 2, "csv или openmetrics"},
        {{"--export", "csv"}, 2, "хотя бы один лог"},
        {{"-o", "new.csv", "a.log"}, 2, "csv или openmetrics"},
        {{"--export", "csv", "b.log", "a.log", "-o", "./a.log"}, 2, "читаемый лог: a.log"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{CONFLUO_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunProgram(args, work, tmp.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_TRUE(IsRussianLines(run.err));
        // Each name once: no message repeats its own words.
        for (const std::string& arg : c.args) {
            // Arguments without a dot, such as csv, are left out because the message may use them
            // as plain words. Equal first and last positions mean that the name occurs once.
            if (arg.find('.') != std::string::npos && run.err.find(arg) != std::string::npos) {
                EXPECT_EQ(run.err.find(arg), run.err.rfind(arg)) << arg << " in " << run.err;
            }
        }
        EXPECT_EQ(run.out, "");
    }
    // Checked after all the cases, so a file left by any of them shows up here.
    EXPECT_EQ(ReadWholeFile(work + "/kept.csv"), "old");
    EXPECT_EQ(ReadWholeFile(work + "/a.log"), logA);
    EXPECT_FALSE(std::filesystem::exists(work + "/new.om"));
    EXPECT_FALSE(std::filesystem::exists(work + "/new.csv"));
    EXPECT_FALSE(std::filesystem::exists(work + "/" + kDeltaLogName));
}

// The commands that only read a log make no lock file: not in the folder they run in, not in
// the log's own.
TEST(ExportCommand, ReadingCommandsMakeNoLockFile) {
    TempDir tmp;
    // The program runs in one folder and the logs lie in another, so a lock file can be told apart
    // by where it was made.
    const std::string here = tmp.file("here");
    const std::string logs = tmp.file("logs");
    std::filesystem::create_directory(here);
    std::filesystem::create_directory(logs);
    WriteLogs(logs);
    const std::vector<std::vector<std::string>> commands = {
        {"--export", "csv", logs + "/a.log", logs + "/b.log"},
        {"--export", "openmetrics", logs + "/a.log", "-o", "out.om"},
        {"--chart", logs + "/a.log", "--png", "a.png"},
    };
    for (const std::vector<std::string>& command : commands) {
        std::vector<std::string> args{CONFLUO_BINARY};
        args.insert(args.end(), command.begin(), command.end());
        const ProgramRun run = RunProgram(args, here, tmp.path());
        EXPECT_EQ(run.exitCode, 0) << command[0] << run.err;
        for (const std::string& folder : {here, logs})
            EXPECT_FALSE(std::filesystem::exists(folder + "/.Kordaxi_Project.lock"))
                << command[0] << " " << command[1] << " in " << folder;
    }
}

// An export killed while it writes its output leaves the old output whole and nothing else.
// A limit on the size of the files it writes kills it (SIGXFSZ) exactly there, however loaded
// the machine.
TEST(ExportCommand, KilledWhileWritingItLeavesNoTemporaryFile) {
    TempDir tmp;
    const std::string logs = tmp.file("logs");
    const std::string out = tmp.file("out");
    std::filesystem::create_directory(logs);
    std::filesystem::create_directory(out);
    std::string log(HeaderLine());
    for (int i = 0; i < 8640 * 6; ++i) {  // some 2 MB of CSV
        const double p[5] = {10 + i % 7 * 0.25, 20.5, 30, 25.0 - i % 3, 14.5 + i % 11 * 0.01};
        log += Line(1 + i / 8640, i % 8640 * 10, p, ',');
    }
    WriteFile(logs + "/big.log", log);
    WriteFile(out + "/out.csv", "old");
    // An ignored signal stays ignored in a started program, where writing past the limit would
    // then only fail with an error. The default action makes sure that the child is killed.
    std::signal(SIGXFSZ, SIG_DFL);
    // 4 KB, 256 KB and 1 MB all lie below the size of the CSV, so the kill comes near the start,
    // further in and about halfway.
    for (const rlim_t limit : {rlim_t{4096}, rlim_t{256} << 10, rlim_t{1} << 20}) {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the test can raise its own limit
        // again without privileges.
        small.rlim_cur = limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The child takes over the limit in force when it starts. The test's own limit is put back
        // straight after, before any check, so that the test can write files of full size again.
        ChildProgram confluo(
            {CONFLUO_BINARY, "--export", "csv", logs + "/big.log", "-o", out + "/out.csv"},
            tmp.path(), tmp.path(), {}, kDisplayVariables);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(confluo.Started());
        // 128 plus the signal's number tells a death by that signal. An ordinary error exit would
        // not do, as the program could then have tidied up by itself.
        EXPECT_EQ(confluo.Wait(), 128 + SIGXFSZ) << limit;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            left.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted to make a failure read
        // the same each time.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, std::vector<std::string>{"out.csv"}) << limit;
        // Old content after a kill in mid-write means that the new bytes were not going into
        // out.csv itself.
        EXPECT_EQ(ReadWholeFile(out + "/out.csv"), "old") << limit;
    }
}

// Lines of other than seven fields are passed over by every reader, the merge and the export
// alike, and neither passes them over without a word; a log that is none at all is refused.
TEST(ExportCommand, LinesPassedOverAreCountedAsTheMergeCountsThem) {
    TempDir tmp;
    const std::string work = tmp.file("work");
    std::filesystem::create_directory(work);
    const double p[5] = {40.5, 27.75, 9.5, 19.75, 2.5};
    const double q[5] = {40.25, 28, 9.5, 19.75, 2.5};
    std::string six = Line(24, 3600, p, ',');
    // The last tab stands before the last number, so this cuts the line's CR LF as well. It is
    // added again when the file is put together.
    six.erase(six.rfind('\t'));  // a good line less its last field
    std::string eight = Line(24, 3620, p, ',');
    // The extra field goes in before the final two characters, CR and LF, so the line still ends
    // properly.
    eight.insert(eight.size() - 2, "\t7");
    // Two good lines enclose the two bad ones, and the second good one uses a point where the
    // first uses a comma, so one log has both separators.
    WriteFile(work + "/fields.log", std::string(HeaderLine()) + Line(24, 3590, p, ',') + six +
                                        "\r\n" + eight + Line(24, 3630, q, '.'));
    std::string lf = std::string(HeaderLine()) + Line(24, 3600, p, ',') + Line(24, 3610, p, ',');
    // The search starts after the header, which keeps its CR LF. Each turn removes one CR, so the
    // loop ends when the data lines have only LF.
    for (std::size_t at; (at = lf.find("\r\n", HeaderLine().size())) != std::string::npos;)
        lf.erase(at, 1);
    WriteFile(work + "/lf-data.log", lf);
    std::string lfAll = lf;
    // The data has no CR LF any more, so the first one found is the header's. Without it the file
    // is refused as no log.
    lfAll.erase(lfAll.find("\r\n"), 1);
    WriteFile(work + "/lf-all.log", lfAll);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string told;
    };
    // The export in both formats and the merge must give the same count for the same file.
    // lf-data.log counts 1 although two lines were written: without CR LF between them they are
    // taken as a single line.
    const Case cases[] = {
        {{"--export", "csv", "fields.log"}, 0, "fields.log: пропущено строк не из семи полей: 2"},
        {{"--export", "openmetrics", "fields.log", "-o", "f.om"},
         0,
         "fields.log: пропущено строк не из семи полей: 2"},
        {{"--merge", "fields.log"}, 0, "fields.log: пропущено строк не из семи полей: 2"},
        {{"--export", "csv", "lf-data.log"}, 0, "lf-data.log: пропущено строк не из семи полей: 1"},
        {{"--merge", "lf-data.log"}, 0, "lf-data.log: пропущено строк не из семи полей: 1"},
        {{"--export", "csv", "lf-all.log"}, 1, "это не логи: lf-all.log"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{CONFLUO_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunProgram(args, work, tmp.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << c.args[1] << ": " << run.err;
    }
    // The export holds the two good samples.
    const ProgramRun csv =
        RunProgram({CONFLUO_BINARY, "--export", "csv", "fields.log"}, work, tmp.path());
    // Three line feeds are the header and the samples at 3590 and 3630 seconds.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3) << csv.out;
}
