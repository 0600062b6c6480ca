#include "HList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// This test program's operator new counts the blocks it has handed out and
// not yet had back, so that a node the list forgets to free shows in every
// build, not only in the leak checker's.
namespace {
std::atomic<long> liveBlocks{0};
} // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    ++liveBlocks;
    return block;
}

void operator delete(void* block) noexcept {
    if (block == nullptr)
        return;
    --liveBlocks;
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {
std::vector<int*> drain(HList& list) {
    std::vector<int*> items;
    for (void* p = list.first(); p != nullptr; p = list.next())
        items.push_back(static_cast<int*>(p));
    return items;
}
} // namespace

TEST(HList, KeepsAppendOrderAndCount) {
    int a = 1, b = 2, c = 3;
    HList list;
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.next(), nullptr);
    ASSERT_TRUE(list.append(&a));
    ASSERT_TRUE(list.append(&b));
    ASSERT_TRUE(list.append(&c));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(drain(list), (std::vector<int*>{&a, &b, &c}));
}

TEST(HList, RemoveHeadMiddleTailAndAbsent) {
    int a = 1, b = 2, c = 3, d = 4, absent = 5;
    HList list;
    for (int* p : {&a, &b, &c, &d})
        list.append(p);

    EXPECT_FALSE(list.remove(&absent));
    EXPECT_EQ(list.count, 4);

    EXPECT_TRUE(list.remove(&b)); // middle
    EXPECT_TRUE(list.remove(&a)); // head
    EXPECT_TRUE(list.remove(&d)); // tail: its predecessor becomes the tail
    EXPECT_EQ(drain(list), (std::vector<int*>{&c}));

    list.append(&a); // links after the new tail
    EXPECT_EQ(drain(list), (std::vector<int*>{&c, &a}));
    EXPECT_EQ(list.count, 2);

    EXPECT_TRUE(list.remove(&c));
    EXPECT_TRUE(list.remove(&a));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first(), nullptr);
    list.append(&b); // an emptied list starts again at its head
    EXPECT_EQ(drain(list), (std::vector<int*>{&b}));
}

TEST(HList, RemovingTheCursorNodeKeepsIterationValid) {
    int a = 1, b = 2, c = 3;
    HList list;
    for (int* p : {&a, &b, &c})
        list.append(p);
    EXPECT_EQ(list.first(), &a); // cursor now on b
    EXPECT_TRUE(list.remove(&b));
    EXPECT_EQ(list.next(), &c);
    EXPECT_EQ(list.next(), nullptr);
}

TEST(HList, FreesItsOwnNodesOnRemovalAndDestruction) {
    int items[4] = {1, 2, 3, 4};
    const long before = liveBlocks;
    {
        HList list;
        const long empty = liveBlocks;
        for (int& item : items)
            ASSERT_TRUE(list.append(&item));
        EXPECT_EQ(liveBlocks - empty, 4); // one node per item
        EXPECT_TRUE(list.remove(&items[1]));
        EXPECT_FALSE(list.remove(&items[1]));
        EXPECT_EQ(liveBlocks - empty, 3);
    }
    EXPECT_EQ(liveBlocks, before); // the three nodes left went with the list
    EXPECT_EQ(items[0] + items[1] + items[2] + items[3], 10);
}

TEST(HList, AppendWhileHoldingTheRecursiveLock) {
    int a = 1;
    HList list;
    ASSERT_TRUE(list.lock().lock());
    EXPECT_TRUE(list.append(&a));
    list.lock().unlock();
    EXPECT_EQ(list.count, 1);
}
