#pragma once

#include "SimConfig.h"

#include <string>

// The virtual supply's device node and its driver, through SetupAPI: what
// plugging the cable in and pulling it out means to Windows' device manager.
namespace vsupply {

// Stores the identity the driver presents for the next node it starts.
bool storeIdentity(const SimSupplyConfig& config, std::string& error);
// Creates a root-enumerated node and installs the driver from `infPath` on it.
bool addNode(const std::wstring& infPath, std::string& error);
// Removes every node of the virtual supply; how many it removed.
int removeNodes();
// Whether a HID interface of the virtual supply is present.
bool interfacePresent();

} // namespace vsupply
