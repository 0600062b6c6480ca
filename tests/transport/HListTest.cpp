#include "HList.h"

#include <gtest/gtest.h>

#include <vector>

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

TEST(HList, DestructionFreesNodesNotItems) {
    auto* item = new int(42);
    {
        HList list;
        list.append(item);
        list.append(item);
    }
    EXPECT_EQ(*item, 42); // still ours; the sanitizer build catches a double free
    delete item;
}

TEST(HList, AppendWhileHoldingTheRecursiveLock) {
    int a = 1;
    HList list;
    ASSERT_TRUE(list.lock().lock());
    EXPECT_TRUE(list.append(&a));
    list.lock().unlock();
    EXPECT_EQ(list.count, 1);
}
