/*
 * Keeps item pointers in heap nodes chained from head to tail, with a single cursor for walking
 * them. first() rewinds that cursor and next() advances it, so two walks at once would disturb
 * each other.
 */
#include "HList.h"

HList::~HList() {
    Node* node = head_;
    while (node != nullptr) {
        Node* following = node->next;
        delete node;
        node = following;
    }
    head_ = tail_ = cursor_ = nullptr;
    count = 0;
}

bool HList::append(void* item) {
    Node* node = new Node{item, nullptr};
    if (!lock_.lock()) {
        delete node;
        return false;
    }
    if (head_ == nullptr)
        head_ = node;
    else
        tail_->next = node;
    tail_ = node;
    ++count;
    lock_.unlock();
    return true;
}

bool HList::remove(void* item) {
    Node* previous = nullptr;
    for (Node* node = head_; node != nullptr; previous = node, node = node->next) {
        if (node->item != item)
            continue;
        if (previous == nullptr)
            head_ = node->next;
        else
            previous->next = node->next;
        // When the only node goes, previous is null and both ends become null.
        if (tail_ == node)
            tail_ = previous;
        // A cursor left on a freed node would dangle; it moves on instead.
        if (cursor_ == node)
            cursor_ = node->next;
        delete node;
        --count;
        return true;
    }
    return false;
}

void* HList::first() {
    cursor_ = head_;
    return next();
}

void* HList::next() {
    if (cursor_ == nullptr)
        return nullptr;
    void* item = cursor_->item;
    // The cursor steps on before the item is returned, so the caller may remove that item and
    // continue.
    cursor_ = cursor_->next;
    return item;
}
