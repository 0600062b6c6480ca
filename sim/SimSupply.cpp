/*
 * Plays the supply's side of the protocol: receive turns one output report into its answers, while
 * statusReport and historyReport build reports from the seconds since plug-in. Measurements in
 * volts become raw bytes through the firmware's scale, and the status report compares them with
 * limits held in the 256-byte parameter store, so a parameter write changes later voltage flags.
 * The store starts with factory values, may be replaced by a file's contents, and goes back to
 * that file after each write command.
 */
#include "SimSupply.h"

#include "SimFactoryParams.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {
// Reports are composed in a buffer of this length, then cut or padded with zeros to the configured
// report length.
constexpr size_t protocolLength = 24;
constexpr double twoPi = 6.283185307179586;

// Rounds to the nearest raw unit and clamps to one byte, so an out-of-range voltage cannot wrap:
// 13.2 V at 0.1552 gives 85, and 50 V gives 255.
uint8_t rawOf(double volts, double factor) {
    long raw = std::lround(volts / factor);
    return static_cast<uint8_t>(raw < 0 ? 0 : (raw > 255 ? 255 : raw));
}

double wave(double seconds, double period) {
    return std::sin(twoPi * seconds / period);
}

// Battery between 12.0 and 14.4 V, drifting slowly.
double batteryVolts(double seconds) {
    // The two waves add at most 1.15 V either way, so the result stays within 12.05 and 14.35 V.
    return 13.2 + 1.0 * wave(seconds, 240.0) + 0.15 * wave(seconds, 37.0);
}
// The scripted voltages at a time, if there is a script.
void scriptedVolts(const std::vector<SimVoltagePoint>& script, double seconds, double& input,
                   double& ignition) {
    // Without a script both outputs keep what the caller put in them, which is how the drifting
    // battery shows through.
    if (script.empty())
        return;
    const SimVoltagePoint* before = &script.front();
    for (const SimVoltagePoint& point : script) {
        if (point.atSeconds > seconds) {
            const double span = point.atSeconds - before->atSeconds;
            // Before the first point, `before` is that same point, so the span is 0 and its values
            // hold without a division by zero. Between 3 s at 13 V and 6 s at 7 V, 4 s gives t =
            // 1/3 and 11 V.
            const double t = span > 0 && seconds > before->atSeconds
                                 ? (seconds - before->atSeconds) / span
                                 : 0.0;
            input = before->inputVolts + t * (point.inputVolts - before->inputVolts);
            ignition = before->ignitionVolts + t * (point.ignitionVolts - before->ignitionVolts);
            return;
        }
        before = &point;
    }
    input = before->inputVolts;
    ignition = before->ignitionVolts;
}
} // namespace

SimSupply::SimSupply(const SimSupplyConfig& config) : config_(config) {
    // The factory values must come first: loadStore returns without touching the store when there
    // is no usable file.
    store_ = simFactoryStore(config_.firmware);
    loadStore();
}

void SimSupply::loadStore() {
    if (config_.storeFile.empty())
        return;
    std::ifstream file(config_.storeFile, std::ios::binary);
    if (!file)
        return; // none yet: the factory values, saved at the first write
    std::array<uint8_t, 256> stored{};
    file.read(reinterpret_cast<char*>(stored.data()), stored.size());
    // The peek also rejects a file longer than 256 bytes. Reading into a separate array keeps the
    // factory values whole when the file is refused.
    if (file.gcount() != static_cast<std::streamsize>(stored.size()) || file.peek() != EOF) {
        std::fprintf(stderr, "simulated supply: %s is not a 256-byte store; factory values used\n",
                     config_.storeFile.c_str());
        return;
    }
    store_ = stored;
}

// Written beside and renamed over, so a reader never finds half a store.
void SimSupply::saveStore() const {
    if (config_.storeFile.empty())
        return;
    const std::string temporary = config_.storeFile + ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(store_.data()), store_.size());
        if (!file) {
            std::fprintf(stderr, "simulated supply: cannot write %s\n", temporary.c_str());
            return;
        }
    }
    std::error_code failure;
    std::filesystem::rename(temporary, config_.storeFile, failure);
    if (failure)
        std::fprintf(stderr, "simulated supply: cannot replace %s: %s\n", config_.storeFile.c_str(),
                     failure.message().c_str());
}

void SimSupply::resetToFactory() {
    store_ = simFactoryStore(config_.firmware);
}

uint16_t SimSupply::parameter(uint8_t index, uint8_t size) const {
    if (size != 2)
        return store_[index];
    // Index 255 has no byte after it, so the low byte reads as 0xFF, the store's fill value;
    // setParameter drops the low byte there.
    uint8_t low = index < 255 ? store_[index + 1] : 0xFF;
    return static_cast<uint16_t>(store_[index] << 8 | low);
}

void SimSupply::setParameter(uint8_t index, uint8_t size, uint16_t value) {
    if (size != 2) {
        store_[index] = static_cast<uint8_t>(value);
        return;
    }
    store_[index] = static_cast<uint8_t>(value >> 8);
    if (index < 255)
        store_[index + 1] = static_cast<uint8_t>(value & 0xFF);
}

SimSupply::Report SimSupply::blankReport(uint8_t kind) const {
    Report report(config_.inputReportLength, 0);
    if (!report.empty())
        report[0] = kind;
    return report;
}

// Status requests and parameter reads are answered with one report each; writes, resets and
// unknown or too short reports get none.
std::vector<SimSupply::Report> SimSupply::receive(const uint8_t* report, size_t length,
                                                  double seconds) {
    std::vector<Report> answers;
    if (length == 0)
        return answers;
    if (report[0] == 0x81) {
        answers.push_back(statusReport(seconds));
    } else if (report[0] == 0xA4 && length >= 6) {
        const uint8_t index = report[2];
        // Any size other than 2 is treated as one byte.
        const uint8_t size = report[3] == 2 ? 2 : 1;
        if (report[1] == 0xA1) {
            Report reply = blankReport(0x31);
            const uint16_t value = parameter(index, size);
            // Two-byte values go high byte first, so 300 is sent as 01 2C; a one-byte value takes
            // the first place and the second stays 0.
            uint8_t bytes[] = {0x31,
                               0x01,
                               index,
                               size,
                               static_cast<uint8_t>(size == 2 ? value >> 8 : value),
                               static_cast<uint8_t>(size == 2 ? value & 0xFF : 0)};
            for (size_t i = 0; i < sizeof bytes && i < reply.size(); ++i)
                reply[i] = bytes[i];
            answers.push_back(reply);
        } else if (report[1] == 0xA0) {
            // Index 255 is the reset command, not a parameter, and takes effect only with the
            // value 0xFF. Any other value leaves the store as it was, though it is still saved.
            if (index == 255) {
                if (report[4] == 0xFF)
                    resetToFactory();
            } else {
                setParameter(index, size,
                             size == 2 ? static_cast<uint16_t>(report[4] << 8 | report[5])
                                       : report[4]);
            }
            saveStore();
        }
    }
    return answers;
}

SimSupply::Report SimSupply::statusReport(double seconds) const {
    const uint8_t fw = config_.firmware;
    const double input = simScaleFactor(SimScale::input, fw);
    const double rail12 = simScaleFactor(SimScale::rail12, fw);
    const double rail5 = simScaleFactor(SimScale::rail5, fw);
    const double rail3 = simScaleFactor(SimScale::rail3, fw);

    // These are the defaults; a script, if present, overwrites both.
    double battery = batteryVolts(seconds);
    double ignition = battery - 0.25;
    scriptedVolts(config_.voltageScript, seconds, battery, ignition);
    const double v12 = 12.0 * (1.0 + 0.008 * wave(seconds, 17.0));
    const double v5 = 5.0 * (1.0 + 0.006 * wave(seconds, 13.0));
    const double v3 = 3.3 * (1.0 + 0.006 * wave(seconds, 11.0));
    const int temperature = static_cast<int>(std::lround(38.0 + 4.0 * wave(seconds, 300.0)));

    Report report = blankReport(0x21);
    uint8_t bytes[protocolLength] = {};
    bytes[0] = 0x21;
    bytes[2] = rawOf(battery, input);
    bytes[3] = rawOf(ignition, input);
    bytes[4] = rawOf(v3, rail3);
    bytes[5] = rawOf(v5, rail5);
    bytes[6] = rawOf(v12, rail12);
    // Voltage flags: each measurement against its stored limits.
    auto within = [&](uint8_t raw, uint8_t maxIndex, uint8_t minIndex) {
        // Limits are inclusive and compared in raw units, as stored. With firmware 0x21 the 12 V
        // rail's factory limits are 93 and 113, and 12.0 V reads as 103.
        return raw <= store_[maxIndex] && raw >= store_[minIndex];
    };
    bytes[7] = static_cast<uint8_t>(
        (bytes[2] >= store_[4] ? 0x01 : 0) | (bytes[2] >= store_[5] ? 0x02 : 0) |
        (within(bytes[6], 8, 9) ? 0x04 : 0) | (within(bytes[5], 10, 11) ? 0x08 : 0) |
        (within(bytes[4], 12, 13) ? 0x10 : 0) | (bytes[3] >= store_[0] ? 0x20 : 0));
    bytes[8] = 0x05; // status flags 1: supply on, USB attached
    bytes[9] = 0x00; // timer flags: no timer running
    bytes[10] = static_cast<uint8_t>(config_.state);
    bytes[11] = 0x00; // status flags 2
    // Stored as a signed byte; the wave keeps it between 34 and 42 degrees.
    bytes[12] = static_cast<uint8_t>(static_cast<int8_t>(temperature));
    bytes[14] = bytes[3] >= store_[0] ? 0x01 : 0x00; // input flags: ignition
    bytes[15] = 0x0F;                                // output flags: rails and standby on
    bytes[17] = config_.mode;
    bytes[23] = fw;
    for (size_t i = 0; i < protocolLength && i < report.size(); ++i)
        report[i] = bytes[i];
    return report;
}

SimSupply::Report SimSupply::historyReport(double seconds) {
    // Positions run from 2 to 23 and wrap to 2, overwriting the oldest entry. The starting value 1
    // makes the first entry land at byte 2, which is history_[0].
    historyPosition_ = historyPosition_ >= 23 ? 2 : historyPosition_ + 1;
    history_[historyPosition_ - 2] =
        rawOf(batteryVolts(seconds), simScaleFactor(SimScale::input, config_.firmware));
    Report report = blankReport(0x32);
    uint8_t bytes[protocolLength] = {};
    bytes[0] = 0x32;
    bytes[1] = static_cast<uint8_t>(historyPosition_);
    // The 22 entries after the two header bytes fill the 24-byte buffer exactly.
    for (size_t i = 0; i < history_.size(); ++i)
        bytes[i + 2] = history_[i];
    for (size_t i = 0; i < protocolLength && i < report.size(); ++i)
        report[i] = bytes[i];
    return report;
}
