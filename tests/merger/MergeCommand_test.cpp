// `Confluo --merge` as a script meets it: a whole process with no display, beside the window's
// button on the same logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "logs/LogLine.h"
#include "merger/calcFrm.h"
#include "tests/common/ChildProgram.h"
#include "tests/common/RussianText.h"
#include "tests/common/TestFiles.h"
#include "tests/doubles/RecordingMergeMessages.h"
#include "tests/doubles/WholeHourGmt.h"

namespace {

const std::string kHeader(HeaderLine());

// A data line dated 27.09.2007 + day.
std::string Line(int day, const char* time, const char* values) {
    // Day number 39352 is 27.09.2007, so day 1 gives that date and day 0 gives 26.09.2007. The
    // first ten characters of the text are the date; the time comes from the caller as it stands.
    return cGMT::GetText(39351 + day, 0).substr(0, 10) + "\t" + time + "\t" + values + "\r\n";
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    // Sorted by name, so two snapshots compare equal whatever order the directory is listed in.
    // Anything but a regular file is recorded as "(folder)" without being opened; reading a FIFO
    // here would wait for a writer.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "(folder)";
    return files;
}

// A fresh working folder with three logs for one run of the command. The members build on each
// other in the order they are declared: work needs dir, and delta needs work.
struct Logs {
    TempDir dir;
    std::string work = dir.file("work");
    std::string delta = work + "/" + kDeltaLogName;
    std::string oldDelta = kHeader + Line(0, "08:00:00", "41\t27,8\t9,6\t19,8\t2,1");

    Logs() {
        std::filesystem::create_directory(work);
        // Holds the earliest sample, 26.09.2007 08:00:00. In b.log the second line is older than
        // the first, so a merge has to sort. The 10:00:10 line of a.log repeats the percentages of
        // 10:00:00 and is the one dropped.
        WriteFile(delta, oldDelta);
        // A main log: fixed form, repeats, a comma.
        WriteFile(work + "/a.log", kHeader +
                                       Line(1, "10:00:00", "40,70\t27,80\t9,60\t19,80\t2,10") +
                                       Line(1, "10:00:10", "40,70\t27,80\t9,60\t19,80\t2,10") +
                                       Line(2, "09:00:00", "40,80\t27,70\t9,60\t19,80\t2,10"));
        // A delta log of a second machine, with a point.
        WriteFile(work + "/b.log", kHeader + Line(1, "10:00:15", "40.6\t27.9\t9.6\t19.8\t2.1") +
                                       Line(0, "23:59:59", "40.5\t28\t9.6\t19.8\t2.1"));
    }
    // Runs in the work folder, so plain log names resolve there. The tests expect Russian messages
    // even under LC_ALL=C, and HOME points into the temporary folder to keep the user's own out of
    // the run.
    ProgramRun Merge(const std::vector<std::string>& args) const {
        std::vector<std::string> all{CONFLUO_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all, work, dir.path(), {"LC_ALL=C", "HOME=" + dir.path()});
    }
};

}  // namespace

TEST(MergeCommand, WritesTheSameBytesAsTheButtonAndSaysWhatTheWindowSays) {
    Logs logs;
    // The button, on the same three logs, the delta log itself among them.
    FixedClock clock{2007, 9, 30, 12, 0, 0};
    const WholeHourGmt gmt{-3, clock};
    RecordingMergeMessages messages;
    // The '.' is the decimal mark of the C locale, in which Merge runs the command; the two
    // results are compared byte for byte.
    auto form = std::make_unique<calcFrm>(QString::fromStdString(logs.work), gmt, '.', messages);
    for (const char* name : {"a.log", "b.log", kDeltaLogName})
        form->List1()
            ->findItems(QString::fromLatin1(name), Qt::MatchExactly)
            .front()
            ->setCheckState(Qt::Checked);
    QTest::mouseClick(form->Command1(), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    // The delta log is both an input and the output. The button's result is kept here and the old
    // text written back before the command runs, or the command would start from samples already
    // merged.
    const std::string byButton = ReadWholeFile(logs.delta);
    form.reset();
    // If neither side wrote anything, the bytes would be equal too; this rules that out.
    ASSERT_NE(byButton, logs.oldDelta);

    WriteFile(logs.delta, logs.oldDelta);
    // One log named with its path, as a script may.
    const ProgramRun run = logs.Merge({"--merge", "a.log", logs.work + "/b.log", kDeltaLogName});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadWholeFile(logs.delta), byButton);
    // 3 + 2 + 1 read; 6 ordered, one repeat dropped.
    EXPECT_EQ(run.out, messages.shown.front().text.toStdString() +
                           "\nфайлов: 3, прочитано показаний: 6, записано показаний: 5\n");
    EXPECT_EQ(Contents(logs.work).count("Kordaxi_Project_delta.log.tmp"), 0u);
}

TEST(MergeCommand, RefusesWhatItCannotReadAndLeavesTheDeltaLogAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // 1 when a named log cannot be used, 2 when the command line itself is wrong.
        int exitCode;
        std::vector<std::string> told;  // all in standard error
        bool needsPermissions;          // root reads whatever the mode says
    };
    // The readable a.log comes with each unusable one, and still nothing may be merged: one
    // failure refuses the whole command.
    const std::vector<Case> cases = {
        {"a bad line",
         {"--merge", "a.log", "bad.log"},
         1,
         {"bad.log", "строка 3", "не изменён"},
         false},
        {"a folder", {"--merge", "a.log", "folder"}, 1, {"folder", "Это папка"}, false},
        {"a missing file",
         {"--merge", "a.log", "gone.log"},
         1,
         {"gone.log", "Нет такого файла или папки"},
         false},
        {"no read permission",
         {"--merge", "a.log", "locked.log"},
         1,
         {"locked.log", "Нет доступа"},
         true},
        {"no file", {"--merge"}, 2, {"Запуск: Confluo"}, false},
        {"an unknown option",
         {"--merge", "--fast", "a.log"},
         2,
         {"--fast", "Запуск: Confluo"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0)
            continue;
        Logs logs;
        WriteFile(logs.work + "/bad.log", kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5") +
                                              Line(1, "11:00:00", "1\t2\tthree\t4\t5"));
        std::filesystem::create_directory(logs.work + "/folder");
        WriteFile(logs.work + "/locked.log", kHeader + Line(1, "10:00:00", "1\t2\t3\t4\t5"));
        ::chmod((logs.work + "/locked.log").c_str(), 0);
        // Taken once the extra files and the folder are in place, so that only changes made by the
        // command show up.
        const auto before = Contents(logs.work);

        const ProgramRun run = logs.Merge(c.args);

        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, "");
        for (const std::string& text : c.told)
            EXPECT_NE(run.err.find(text), std::string::npos) << text << " in " << run.err;
        EXPECT_TRUE(IsRussianLines(run.err));
        // The lock file may be new; nothing else is, and the delta log is the old one.
        auto after = Contents(logs.work);
        // Erasing a name that is not there does nothing, so this holds whether or not the run got
        // as far as making the lock file.
        after.erase(".Kordaxi_Project.lock");
        EXPECT_EQ(after, before);
    }
}

// A lock path that cannot serve: the command refuses, names the lock file and touches nothing.
TEST(MergeCommand, RefusesWithoutTheLogLock) {
    // Neither kind is a regular file. A plain open of a FIFO can wait for its other end, so this
    // case also shows that the command returns instead of hanging.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        Logs logs;
        const std::string lock = logs.work + "/.Kordaxi_Project.lock";
        if (fifo)
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(lock);
        const auto before = Contents(logs.work);
        const ProgramRun run = logs.Merge({"--merge", "a.log", "b.log"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(".Kordaxi_Project.lock"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("не годится: не обычный файл"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("не изменён"), std::string::npos) << run.err;
        // The lock path stays in this comparison, since whatever stood there before must still be
        // there.
        EXPECT_EQ(Contents(logs.work), before);
    }
}
