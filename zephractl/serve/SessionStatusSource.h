#pragma once

#include "Cli.h"
#include "HIDSupplies.h"
#include "StatusSource.h"
#include "SupplySession.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>

// The live view's readings from the supply through a session: one status
// exchange a poll; a supply that is gone, or silent for several polls, is
// closed and searched for again every two seconds, as the monitoring library
// does. Status histories the supply sends on its own come with the next poll.
// The stored limits are read after each connect (again at later polls while a
// read of them fails).
class SessionStatusSource : public StatusSource {
public:
    // Changes of the connection are told to log, one line each.
    SessionStatusSource(const GlobalOptions& options, std::ostream& log);
    ~SessionStatusSource() override;

    // Takes over a session opened before serving began.
    void adopt(std::unique_ptr<SupplySession> session, const SupplyInfo& supply);
    SourcePoll poll() override;

private:
    bool search();
    // Reads the stored limits; false when the supply did not give all of them.
    bool readLimits();
    void close(const char* why);
    void onUnasked(const unsigned char* report);

    const GlobalOptions options_;
    std::ostream& log_;
    std::unique_ptr<SupplySession> session_;
    SupplyInfo supply_;
    std::chrono::steady_clock::time_point nextSearch_{};
    int silentPolls_ = 0;
    std::optional<SupplyLimits> limits_;
    bool toldNone_ = false;

    std::mutex historyMutex_; // the session's reader thread delivers histories
    std::optional<SupplyHistory> history_;
};
