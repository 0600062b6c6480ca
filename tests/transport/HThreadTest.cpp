/*
 * Runs small HThread subclasses through start, stop, restart and destruction. The body runs on its
 * own thread and polls the running flag, which stop clears before waiting a bounded time for the
 * body to end. A body that ignores the flag shows how long stop waits and that destruction still
 * joins it.
 */
#include "HThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Counts body starts; loops while asked to run, or ignores stop requests
// until released.
class CountingThread : public HThread {
public:
    explicit CountingThread(bool ignoreStop = false) : ignoreStop_(ignoreStop) {}
    // Called in the derived destructor because run and the members it uses belong to this class;
    // by the time the base destructor runs they are gone.
    ~CountingThread() override { finishThread(); }

    void run() override {
        ++starts;
        while (ignoreStop_ ? !released.load() : running.load())
            threadprim::sleepMs(1);
    }

    std::atomic<int> starts{0};
    std::atomic<bool> released{false};

private:
    bool ignoreStop_;
};
} // namespace

TEST(HThread, StartsOnceStopsAndRestarts) {
    CountingThread thread;
    EXPECT_TRUE(thread.stopped);
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.start()); // body already executing: no second thread
    // start can return before the body has run, so the count is awaited before it is checked.
    while (thread.starts == 0)
        threadprim::sleepMs(1);
    EXPECT_FALSE(thread.stopped);
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_TRUE(thread.stopped);
    EXPECT_FALSE(thread.running);
    EXPECT_EQ(thread.starts, 1);

    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.stop(5000));
    EXPECT_EQ(thread.starts, 2);
}

// No wait between start and stop, so the request may come before run is entered. If the start then
// set running again, the body would loop on and stop would time out; repeating it gives that order
// more chances.
TEST(HThread, StopRequestedBeforeTheBodyStartsIsHonoured) {
    for (int i = 0; i < 20; ++i) {
        CountingThread thread;
        ASSERT_TRUE(thread.start());
        EXPECT_TRUE(thread.stop(5000));
    }
}

TEST(HThread, StopTimeoutBounds) {
    CountingThread stubborn(true);
    ASSERT_TRUE(stubborn.start());

    auto start = Clock::now();
    EXPECT_FALSE(stubborn.stop(0)); // one check at most one sleep
    EXPECT_LT(msSince(start), 200);

    start = Clock::now();
    EXPECT_FALSE(stubborn.stop(100)); // 11 checks, 10 sleeps of 10 ms
    // Ten sleeps of 10 ms make 100 ms; the lower bound leaves a little room for clock rounding.
    long long waited = msSince(start);
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 1000);

    // Without this the body would never end and the unlimited wait below would hang.
    stubborn.released = true;
    EXPECT_TRUE(stubborn.stop(HThread::waitForever));
}

TEST(HThread, DestructorJoinsABodyThatOutlastsItsWait) {
    std::atomic<bool> bodyDone{false};
    struct SlowThread : HThread {
        std::atomic<bool>* done;
        ~SlowThread() override { finishThread(); }
        void run() override {
            // 501 checks have 500 sleeps of 10 ms between them, about 5000 ms, so the body is
            // still running when that wait ends.
            threadprim::sleepMs(5300); // longer than the destructor's 501 checks
            *done = true;
        }
    };
    auto start = Clock::now();
    {
        SlowThread thread;
        // Set before start, since the body writes through this pointer.
        thread.done = &bodyDone;
        ASSERT_TRUE(thread.start());
    }
    EXPECT_TRUE(bodyDone); // the object outlived its body
    EXPECT_GE(msSince(start), 5000);
}
