/*
 * Puts a software-only device into Windows' device tree and takes it out again, using SetupAPI and
 * the registry. The identity goes into the driver's service key first, because adding the node is
 * what brings the driver up to use it. One hardware id ties the steps together: it is written on
 * the new node, selects the devices the driver is installed on, and is how nodes are recognised
 * for removal. No state is kept between calls, so nodes created by an earlier process are found as
 * well.
 */
#include "DeviceNode.h"

#include "VSupplyControl.h"

#include <windows.h>

#include <newdev.h>
#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

#include <cwctype>

namespace vsupply {

namespace {
const GUID noClass = {};                                 // the class comes from the INF
const wchar_t hardwareIds[] = VSUPPLY_HARDWARE_ID L"\0"; // a list: ends with two zeros

std::string failure(const char* what, DWORD code) {
    return std::string(what) + " failed with error " + std::to_string(code);
}

// Cuts the text to VSUPPLY_MAX_STRING - 1 units, which leaves room for the closing zero; an empty
// text stores just that zero.
void copyString(unsigned short* target, const std::u16string& text) {
    size_t i = 0;
    for (; i < text.size() && i + 1 < VSUPPLY_MAX_STRING; ++i)
        target[i] = text[i];
    target[i] = 0;
}

bool isSupplyNode(HDEVINFO set, SP_DEVINFO_DATA& data) {
    // The size passed below is 4 bytes short of the buffer, 508 of 512, so the last two characters
    // stay zero and the comparison finds an end. The property is a list of strings, and _wcsicmp
    // stops at the first zero, so the first id alone decides.
    wchar_t ids[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(ids), sizeof ids - 4, nullptr))
        return false;
    return _wcsicmp(ids, VSUPPLY_HARDWARE_ID) == 0;
}
} // namespace

bool storeIdentity(const SimSupplyConfig& config, std::string& error) {
    // Starts all zero, so an absent string leaves its flag clear; a string that is present but
    // empty still sets the flag.
    VSupplyIdentity identity{};
    identity.vendorId = config.vendorId;
    identity.productId = config.productId;
    identity.versionNumber = config.versionNumber;
    identity.inputReportLength = config.inputReportLength;
    identity.outputReportLength = config.outputReportLength;
    if (config.manufacturer) {
        identity.flags |= VSUPPLY_HAS_MANUFACTURER;
        copyString(identity.manufacturer, *config.manufacturer);
    }
    if (config.product) {
        identity.flags |= VSUPPLY_HAS_PRODUCT;
        copyString(identity.product, *config.product);
    }
    HKEY key;
    // Registry functions return their error code directly, hence no GetLastError here. Writing
    // under HKEY_LOCAL_MACHINE normally needs an elevated process.
    LSTATUS status = RegCreateKeyExW(
        HKEY_LOCAL_MACHINE,
        L"System\\CurrentControlSet\\Services\\" VSUPPLY_SERVICE_NAME L"\\" VSUPPLY_IDENTITY_KEY, 0,
        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        error = failure("creating the driver's parameters key", status);
        return false;
    }
    status = RegSetValueExW(key, VSUPPLY_IDENTITY_VALUE, 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(&identity), sizeof identity);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        error = failure("storing the supply's identity", status);
        return false;
    }
    return true;
}

bool addNode(const std::wstring& infPath, std::string& error) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&noClass, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        error = failure("SetupDiCreateDeviceInfoList", GetLastError());
        return false;
    }
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // DICD_GENERATE_ID makes a unique instance id from the given name, so the call does not
    // collide with a node that already exists.
    bool ok = SetupDiCreateDeviceInfoW(set, L"ZEPHRAVSUPPLY", &noClass, nullptr, nullptr,
                                       DICD_GENERATE_ID, &data);
    // Each step runs only if the previous ones succeeded, and its error is read before the list is
    // destroyed, since that call may change the last error.
    if (!ok)
        error = failure("SetupDiCreateDeviceInfo", GetLastError());
    if (ok && !SetupDiSetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID,
                                                 reinterpret_cast<const BYTE*>(hardwareIds),
                                                 sizeof hardwareIds)) {
        error = failure("setting the hardware id", GetLastError());
        ok = false;
    }
    if (ok && !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &data)) {
        error = failure("registering the device node", GetLastError());
        ok = false;
    }
    SetupDiDestroyDeviceInfoList(set);
    if (!ok)
        return false;
    // With a place to put the reboot flag, Windows reports that a restart is needed instead of
    // prompting the user.
    BOOL reboot = FALSE;
    if (!UpdateDriverForPlugAndPlayDevicesW(nullptr, VSUPPLY_HARDWARE_ID, infPath.c_str(),
                                            INSTALLFLAG_FORCE, &reboot)) {
        error = failure("installing the driver", GetLastError());
        // The node is already registered by now, so it is removed again; the error text was built
        // first and survives the cleanup.
        removeNodes();
        return false;
    }
    return true;
}

int removeNodes() {
    // Without DIGCF_PRESENT the set also holds nodes that are not currently present, so stale ones
    // are removed too.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        if (isSupplyNode(set, data) && SetupDiCallClassInstaller(DIF_REMOVE, set, &data))
            ++removed;
    }
    SetupDiDestroyDeviceInfoList(set);
    return removed;
}

bool interfacePresent() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        // The detail structure ends in a variable-length path, and the union gives it 1024 bytes
        // of room. cbSize must be the size of the fixed structure, not of the union; an entry
        // whose path does not fit is skipped.
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_W detail;
            wchar_t space[512];
        } record{};
        record.detail.cbSize = sizeof record.detail;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, &record.detail, sizeof record, nullptr,
                                              nullptr))
            continue;
        std::wstring path = record.detail.DevicePath;
        // The path is lowered before the search, so the text searched for must itself stay lower
        // case.
        for (auto& c : path)
            c = static_cast<wchar_t>(std::towlower(c));
        found = path.find(L"zephravsupply") != std::wstring::npos;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

} // namespace vsupply
