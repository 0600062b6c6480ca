/*
 * Checks that HLock is recursive: one thread may take it twice, and another gets in only after as
 * many unlocks as locks.
 */
#include "HLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(HLock, NestsOnOneThreadAndExcludesOthers) {
    HLock lock;
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(lock.lock());

    std::atomic<bool> entered{false};
    std::thread other([&] {
        ASSERT_TRUE(lock.lock());
        entered = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    // The count drops from two to one, which must not let the other thread in.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered); // still held once
    lock.unlock();
    other.join();
    EXPECT_TRUE(entered);
}
