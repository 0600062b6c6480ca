#include "SessionStatusSource.h"
#include "ParamLookup.h"
#include "ParamValue.h"
#include "SupplyAccess.h"

#include <cstdlib>

#include <ostream>
#include <sstream>

namespace {
constexpr auto searchInterval = std::chrono::seconds(2);
// Polls without an answer after which the supply is closed and searched for again.
constexpr int silentPollLimit = 3;
constexpr unsigned char statusHistoryKind = 0x32;
} // namespace

SessionStatusSource::SessionStatusSource(const GlobalOptions& options, std::ostream& log)
    : options_(options), log_(log) {}

SessionStatusSource::~SessionStatusSource() {
    session_.reset();
}

void SessionStatusSource::adopt(std::unique_ptr<SupplySession> session, const SupplyInfo& supply) {
    session_ = std::move(session);
    supply_ = supply;
    silentPolls_ = 0;
    limits_.reset();
    session_->setUnaskedHandler([this](const unsigned char* report) { onUnasked(report); });
    log_ << "zephractl: serve: supply at " << supply_.path << ", firmware "
         << session_->firstStatus().firmwareMajor << "." << session_->firstStatus().firmwareMinor
         << std::endl;
}

void SessionStatusSource::onUnasked(const unsigned char* report) {
    if (report[0] != statusHistoryKind)
        return;
    SupplyHistory history;
    history.markedPosition = report[1];
    for (size_t i = 0; i < history.entries.size(); ++i)
        history.entries[i] = report[2 + i];
    std::lock_guard lock(historyMutex_);
    history_ = history;
}

bool SessionStatusSource::readLimits() {
    const auto read = [this](const char* name, double& volts) {
        std::string error;
        const int row = findValueRow(name, error);
        unsigned char b1 = 0, b2 = 0;
        if (row < 0 || session_->readParameter(paramTable[row], b1, b2) != Outcome::ok)
            return false;
        volts = std::strtod(formatParamValue(paramTable[row], b1, b2).c_str(), nullptr);
        return true;
    };
    SupplyLimits limits;
    if (!read("Ignition HIGH limit", limits.ignitionHigh) ||
        !read("Ignition LOW limit", limits.ignitionLow) ||
        !read("Min. VIN voltage while all rails ON", limits.minInputAllRailsOn))
        return false;
    limits_ = limits;
    return true;
}

bool SessionStatusSource::search() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSearch_)
        return false;
    nextSearch_ = now + searchInterval;
    const std::vector<SupplyInfo> supplies = discoverSupplies();
    const SupplyInfo* chosen = nullptr;
    for (const SupplyInfo& supply : supplies) {
        if (options_.device.empty() ? supplies.size() == 1 : supply.path == options_.device)
            chosen = &supply;
    }
    if (chosen == nullptr) {
        if (!toldNone_) {
            log_ << "zephractl: serve: "
                 << (supplies.size() > 1 && options_.device.empty()
                         ? "several supplies found; choose one with --device"
                         : "no supply found")
                 << "; searching every 2 s" << std::endl;
            toldNone_ = true;
        }
        return false;
    }
    std::ostringstream quiet; // a supply that cannot be opened yet is tried again later
    int exitCode = 0;
    auto session = openSessionOn(*chosen, options_, quiet, exitCode);
    if (session == nullptr)
        return false;
    toldNone_ = false;
    adopt(std::move(session), *chosen);
    return true;
}

void SessionStatusSource::close(const char* why) {
    log_ << "zephractl: serve: supply at " << supply_.path << " " << why << "; searching again"
         << std::endl;
    session_.reset();
    limits_.reset();
    {
        std::lock_guard lock(historyMutex_);
        history_.reset();
    }
    nextSearch_ = std::chrono::steady_clock::now() + searchInterval;
}

SourcePoll SessionStatusSource::poll() {
    SourcePoll poll;
    if (session_ == nullptr && !search())
        return poll;
    if (!limits_ && !readLimits() && session_->gone()) {
        close("is gone");
        return poll;
    }
    StatusReading reading;
    switch (session_->readStatus(reading)) {
    case Outcome::ok:
        silentPolls_ = 0;
        poll.connected = true;
        poll.status = reading;
        poll.device = supply_.path;
        poll.manufacturer = supply_.manufacturer;
        poll.product = supply_.product;
        poll.limits = limits_;
        {
            std::lock_guard lock(historyMutex_);
            poll.history = history_;
            history_.reset();
        }
        return poll;
    case Outcome::disconnected:
        close("is gone");
        return poll;
    case Outcome::timeout:
        if (++silentPolls_ >= silentPollLimit)
            close("does not answer");
        return poll;
    }
    return poll;
}
