#pragma once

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
// An opened port's reader blocks on each read and delivers every whole report
// as it arrives; it tells the bound link that the device is gone when a write
// or a read finds it so.

struct SupplyInfo {
    std::string path; // what openSupply takes
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
};

// Every present interface with the supply's vendor id, a product id of
// supplyProductIds, both strings and 24-byte reports, in search order. The
// discovery code prints its diagnostics to standard output.
std::vector<SupplyInfo> findSupplies();

// Opens the supply at `path`; null with a reason in `error` when it cannot be
// opened (the text names the path and what the system said).
std::unique_ptr<HIDPort> openSupply(const std::string& path, std::string& error);
