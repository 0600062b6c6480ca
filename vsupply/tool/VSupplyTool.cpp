// zephra-vsupply: plugs a virtual supply into Wine's HID stack and serves it,
// or pulls its cable, for scripts and people. See vsupply/README.md.
#include "DeviceNode.h"
#include "SupplyIdentity.h"
#include "VSupplyControl.h"
#include "VirtualSupply.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// The defaults shown are the supply's own identity.
void printUsage() {
    std::printf(
        "Usage: zephra-vsupply plug [options]   plug a supply in and serve it until it is pulled\n"
        "       zephra-vsupply unplug           pull the cable of the supply being served\n"
        "       zephra-vsupply remove           remove every virtual-supply device node\n"
        "       zephra-vsupply --help | --version\n"
        "\n"
        "Options of plug (numbers decimal or 0x hexadecimal):\n"
        "  --vid N, --pid N           vendor and product id (0x%04X, 0x%04X)\n"
        "  --manufacturer TEXT        manufacturer string (%s); --no-manufacturer: none\n"
        "  --product TEXT             product string (%s); --no-product: none\n"
        "  --input-length N           input report length, report number included (%d)\n"
        "  --output-length N          output report length, report number included (%d)\n",
        supplyVendorId, supplyProductIds[0], supplyManufacturer, supplyProduct, supplyReportLength,
        supplyReportLength);
    std::fputs(
        "  --firmware N               firmware byte of the status report (0x21)\n"
        "  --history-ms N             status-history interval, 0 = none (5000)\n"
        "  --wirelog FILE             append every report on the wire to FILE\n"
        "  --inf FILE                 the driver's INF (ZephraVSupply.inf beside this program)\n"
        "\n"
        "plug prints \"plugged\" once programs can find the supply and \"pulled\" when its\n"
        "cable is pulled. Exit status: 0 done, 1 failed, 2 usage error.\n",
        stdout);
}

bool parseNumber(const char* text, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 0);
    return end != text && *end == '\0' && value <= max;
}

std::u16string widen(const char* text) {
    std::u16string wide;
    for (; *text; ++text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return wide;
}

std::wstring defaultInf() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring inf(path, length);
    return inf.substr(0, inf.find_last_of(L"\\/") + 1) + L"ZephraVSupply.inf";
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "zephra-vsupply: %s\nTry 'zephra-vsupply --help'.\n", message.c_str());
    return exitUsage;
}

int plug(int argc, char** argv) {
    SimSupplyConfig config;
    std::string wireLog;
    std::wstring inf = defaultInf();
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-manufacturer") {
            config.manufacturer.reset();
            continue;
        }
        if (option == "--no-product") {
            config.product.reset();
            continue;
        }
        if (i + 1 >= argc)
            return usageError("unknown option or missing value: " + option);
        const char* value = argv[++i];
        unsigned long number = 0;
        auto numeric = [&](unsigned long min, unsigned long max) {
            return parseNumber(value, max, number) && number >= min;
        };
        if (option == "--manufacturer") {
            config.manufacturer = widen(value);
        } else if (option == "--product") {
            config.product = widen(value);
        } else if (option == "--wirelog") {
            wireLog = value;
        } else if (option == "--inf") {
            inf.assign(value, value + std::strlen(value));
        } else if (option == "--vid" && numeric(0, 0xFFFF)) {
            config.vendorId = static_cast<uint16_t>(number);
        } else if (option == "--pid" && numeric(0, 0xFFFF)) {
            config.productId = static_cast<uint16_t>(number);
        } else if (option == "--input-length" && numeric(2, VSUPPLY_MAX_REPORT)) {
            config.inputReportLength = static_cast<uint16_t>(number);
        } else if (option == "--output-length" && numeric(2, VSUPPLY_MAX_REPORT)) {
            config.outputReportLength = static_cast<uint16_t>(number);
        } else if (option == "--firmware" && numeric(0, 0xFF)) {
            config.firmware = static_cast<uint8_t>(number);
        } else if (option == "--history-ms" && numeric(0, 3600000)) {
            config.historyIntervalMs = static_cast<uint32_t>(number);
        } else {
            return usageError("bad option or value: " + option + " " + value + " (lengths 2 to " +
                              std::to_string(VSUPPLY_MAX_REPORT) +
                              ", ids 0 to 0xFFFF, firmware 0 to 0xFF)");
        }
    }
    VirtualSupply supply(inf);
    supply.setWireLogFile(wireLog);
    std::string error;
    if (!supply.plug(config, error)) {
        std::fprintf(stderr, "zephra-vsupply: plug failed: %s\n", error.c_str());
        return exitFailed;
    }
    std::printf("plugged\n");
    std::fflush(stdout);
    supply.waitUntilPulled();
    supply.unplug();
    std::printf("pulled\n");
    return exitOk;
}

int unplug() {
    HANDLE control =
        CreateFileA(VSUPPLY_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (control == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "zephra-vsupply: no virtual supply is plugged in\n");
        return exitFailed;
    }
    DWORD bytes = 0;
    DeviceIoControl(control, IOCTL_VSUPPLY_UNPLUG, nullptr, 0, nullptr, 0, &bytes, nullptr);
    CloseHandle(control);
    // The serving process removes the node; if none serves it, do it here.
    for (int waited = 0; vsupply::interfacePresent(); waited += 10) {
        if (waited >= 8000) {
            vsupply::removeNodes();
            break;
        }
        Sleep(10);
    }
    return exitOk;
}
} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        printUsage();
        return exitOk;
    }
    if (command == "--version") {
        std::printf("zephra-vsupply 1.0\n");
        return exitOk;
    }
    if (command == "plug")
        return plug(argc, argv);
    if (command == "unplug" && argc == 2)
        return unplug();
    if (command == "remove" && argc == 2) {
        std::printf("removed %d device node(s)\n", vsupply::removeNodes());
        return exitOk;
    }
    return usageError(command.empty() ? "no command given" : "unknown command: " + command);
}
