#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QLocale>

#include "platform/DecimalSeparator.h"
#include "platform/Priority.h"

namespace {

int NiceOfThread(pid_t tid) {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

TEST(SystemPriority, SetsTheCallingThreadOnly) {
    // Lowering the priority is always allowed, so the test runs in a thread of its own and
    // leaves the rest of the process as it was.
    const int before = NiceOfThread(::gettid());
    int seen = 0;
    std::thread worker([&] {
        SystemPriority().SetThreadPriority(PriorityLevel::BelowNormal);
        seen = NiceOfThread(::gettid());
    });
    worker.join();
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(NiceOfThread(::gettid()), before);
}

TEST(SystemPriority, SetsEveryThreadOfTheProcess) {
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    std::atomic<pid_t> workerTid{0};
    std::thread worker([&] {
        workerTid = ::gettid();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return go; });
    });
    while (workerTid == 0)
        std::this_thread::yield();

    SystemPriority().SetProcessPriority(PriorityLevel::Idle);
    EXPECT_EQ(NiceOfThread(::gettid()), 19);
    EXPECT_EQ(NiceOfThread(workerTid), 19);
    // Going back up needs a privilege this process may not have; a refusal is passed over.
    SystemPriority().SetProcessPriority(PriorityLevel::Highest);
    const int after = NiceOfThread(::gettid());
    EXPECT_TRUE(after == 19 || after == -10) << after;
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_one();
    worker.join();
}

TEST(DecimalSeparator, IsTheLocalesWhenItIsOneCharacter) {
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::Russian, QLocale::Russia)), ',');
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::German, QLocale::Germany)), ',');
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::English, QLocale::UnitedStates)), '.');
    EXPECT_EQ(DecimalSeparatorOf(QLocale::c()), '.');
    // Arabic writes the momayyez, which no log could hold in one byte.
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::Arabic, QLocale::Egypt)), '.');
}

}  // namespace
