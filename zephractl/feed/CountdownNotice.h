#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What serve tells other commands of a running shutdown countdown, in the
// state folder's file "countdown" (JSON), written only when the countdown
// starts, changes or ends: `zephractl status` shows it. The times are Unix
// milliseconds, so a reader needs no clock of serve's.
struct CountdownNotice {
    std::string device;       // the supply's path
    int64_t railsOffAtMs = 0; // 0: none (the mode's off-delay is Never)
    int64_t standbyOffAtMs = 0;
    int mode = 0;
    double ignitionHighVolts = 0; // at or above it the ignition is on: the notice is old
};

inline constexpr const char* countdownNoticeName = "countdown";

bool writeCountdownNotice(const std::string& folder, const CountdownNotice& notice,
                          std::string& error);
void removeCountdownNotice(const std::string& folder);
// None when there is no notice (or it cannot be read as one).
std::optional<CountdownNotice> readCountdownNotice(const std::string& folder);
