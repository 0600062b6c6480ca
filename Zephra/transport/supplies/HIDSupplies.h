#pragma once

#include "HIDDeviceTiming.h"
#include "HIDPort.h"
#include "SupplyIdentity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The supplies present, and opening one of them as a port that a link binds
// to. One implementation per platform, chosen at link time: on the HID
// discovery and device code (zephra_supplies_sim, zephra_supplies_win32) or
// on hidapi's hidraw backend (zephra_supplies_hidapi, Linux).
//
// An opened port's reader delivers every whole report as it arrives, paced as
// the caller asks: by default (replyPacing) it blocks on each read and tells
// the bound link that the device is gone when a write or a read finds it so.
// On hidraw, where a write cannot be cancelled, the kernel bounds each write
// itself (a few seconds) instead of writeTimeoutMs.

struct SupplyInfo {
    std::string path; // what openSupply takes
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
};

// Every present interface with the supply's vendor id, a product id of
// supplyProductIds, both strings and 24-byte reports, in search order. What
// the search has to say (a platform call that failed) is appended to
// diagnostics, a line each; it prints nothing.
std::vector<SupplyInfo> findSupplies(std::string& diagnostics);

// For callers that wait for each reply: the reader blocks on every read, so a
// pulled cable is noticed by the read as well, and a write never blocks for good.
inline constexpr HIDDeviceTiming replyPacing{
    .readPauseMs = 0, .failedReadWaitMs = 10, .writeTimeoutMs = 1000, .readNoticesRemoval = true};

// Opens the supply at `path` with its reader paced so; null with a reason in
// `error` when it cannot be opened (the text names the path and what the
// system said, and what the search for it had to say).
std::unique_ptr<HIDPort> openSupply(const std::string& path, std::string& error,
                                    const HIDDeviceTiming& pacing = replyPacing);
