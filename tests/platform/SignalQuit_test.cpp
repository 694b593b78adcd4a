/*
 * Raises real signals in the test process and checks that SignalQuit reports them through
 * Requested from the event loop and puts back the handlers it replaced. OwnHandler goes in before
 * SignalQuit and comes out after it, so a known handler is there to be found and restored. While
 * one SignalQuit is active a second stays inactive, so a test that needs another must first let
 * the earlier one go.
 */
#include "platform/SignalQuit.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include <QSignalSpy>

namespace {

// Does nothing; its address is what the tests compare, and a signal that reached it would not end
// the process.
extern "C" void Previous(int) {}

// Installs a handler of the test's own for the test's length, so what SignalQuit puts back
// can be told from the default.
struct OwnHandler {
    explicit OwnHandler(int signalNumber) : signalNumber_(signalNumber) {
        struct sigaction action {};
        action.sa_handler = Previous;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber_, &action, &saved_);
    }
    ~OwnHandler() { sigaction(signalNumber_, &saved_, nullptr); }
    int signalNumber_;
    struct sigaction saved_;
};

// A null new action makes sigaction report the present handler without changing it.
void (*CurrentHandler(int signalNumber))(int) {
    struct sigaction now {};
    sigaction(signalNumber, nullptr, &now);
    return now.sa_handler;
}

}  // namespace

TEST(SignalQuit, ASignalArrivesAsRequestedOnTheEventLoop) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        OwnHandler own(signalNumber);
        SignalQuit quit;
        ASSERT_TRUE(quit.Active());
        QSignalSpy spy(&quit, &SignalQuit::Requested);
        ASSERT_EQ(std::raise(signalNumber), 0);
        EXPECT_EQ(spy.count(), 0);  // not from inside the handler
        ASSERT_TRUE(spy.wait(10000));
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), signalNumber);
    }
}

TEST(SignalQuit, ASignalThatWaitedBlockedIsDeliveredOnceTheHandlerIsInPlace) {
    OwnHandler own(SIGTERM);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // While blocked, the raised signal stays pending instead of going to Previous, and SignalQuit
    // has to unblock it for the wait below to succeed.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    ASSERT_EQ(std::raise(SIGTERM), 0);  // pending: as sent by a starter before the program is up

    SignalQuit quit;
    QSignalSpy spy(&quit, &SignalQuit::Requested);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGTERM);
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, SIGTERM));
}

TEST(SignalQuit, OnlyOneAtATimeAndThePreviousHandlersComeBack) {
    OwnHandler term(SIGTERM);
    OwnHandler interrupt(SIGINT);
    {
        SignalQuit first;
        EXPECT_TRUE(first.Active());
        EXPECT_NE(CurrentHandler(SIGTERM), &Previous);
        SignalQuit second;
        EXPECT_FALSE(second.Active());
    }
    EXPECT_EQ(CurrentHandler(SIGTERM), &Previous);
    EXPECT_EQ(CurrentHandler(SIGINT), &Previous);
    // Lives to the end of the test, but is destroyed before the two OwnHandlers, which were
    // declared earlier.
    SignalQuit again;  // the pipe was given back
    EXPECT_TRUE(again.Active());
}

TEST(SignalQuit, ASignalIgnoredAtTheStartStaysIgnored) {
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved), 0);  // as nohup leaves it
    {
        OwnHandler term(SIGTERM);
        SignalQuit quit({SIGTERM, SIGINT, SIGHUP});
        ASSERT_TRUE(quit.Active());
        EXPECT_EQ(CurrentHandler(SIGHUP), SIG_IGN);
        EXPECT_NE(CurrentHandler(SIGTERM), &Previous);
        QSignalSpy spy(&quit, &SignalQuit::Requested);
        ASSERT_EQ(std::raise(SIGHUP), 0);  // still alive
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_TRUE(spy.wait(10000));
        // SIGHUP was raised first, so a count of 1 holding SIGTERM shows that the ignored signal
        // was dropped and not merely late.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.takeFirst().at(0).toInt(), SIGTERM);
    }
    EXPECT_EQ(CurrentHandler(SIGHUP), SIG_IGN);
    sigaction(SIGHUP, &saved, nullptr);
}
