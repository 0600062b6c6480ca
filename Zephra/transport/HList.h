#pragma once

#include "HLock.h"

#include <cstdint>

// A singly linked list of item pointers with its own lock and one iteration
// cursor. It never owns its items; only append() locks by itself, and a
// consumer sharing the list with an appending thread holds lock() around
// first(), next() and remove().
class HList {
public:
    HList() = default;
    virtual ~HList();

    HList(const HList&) = delete;
    HList& operator=(const HList&) = delete;

    // False when the lock could not be taken; the caller keeps the item.
    bool append(void* item);
    // Unlinks the first node holding item; false when none does.
    bool remove(void* item);
    void* first();
    void* next();

    HLock& lock() { return lock_; }
    int32_t count = 0;

private:
    struct Node {
        void* item;
        Node* next;
    };
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* cursor_ = nullptr;
    HLock lock_;
};
