/*
 * Routes whole reports, ticks and disconnect notices to the link held in one atomic slot. The
 * deliver calls keep a recursive lock across the callback, so a link may even unbind itself from
 * inside one.
 */
#include "HIDPort.h"

#include "HIDInterface.h"

void HIDPort::bind(HIDInterface* link) {
    hidInterface = link;
}

void HIDPort::unbind(HIDInterface* link) {
    // Taking the delivery lock waits for a delivery in progress to return.
    bool locked = deliveryLock_.lock();
    HIDInterface* expected = link;
    // A different link bound in the meantime stays in place, because the exchange succeeds only on
    // a match.
    hidInterface.compare_exchange_strong(expected, nullptr);
    if (locked)
        deliveryLock_.unlock();
}

void HIDPort::deliver(HArray& report) {
    if (!deliveryLock_.lock())
        return;
    if (HIDInterface* link = hidInterface)
        link->onReport(report);
    deliveryLock_.unlock();
}

void HIDPort::notifyDisconnect() {
    if (HIDInterface* link = hidInterface)
        link->onDisconnect();
}

void HIDPort::deliverDisconnect() {
    if (!deliveryLock_.lock())
        return;
    notifyDisconnect();
    deliveryLock_.unlock();
}

void HIDPort::deliverTick() {
    if (!deliveryLock_.lock())
        return;
    if (HIDInterface* link = hidInterface)
        link->onTick();
    deliveryLock_.unlock();
}
