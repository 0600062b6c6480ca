#pragma once

#include "HIDDeviceTiming.h"
#include "HIDSupplies.h"
#include "HThread.h"
#include "StatusReading.h"
#include "SupplyChoice.h"
#include "SupplyReports.h"
#include "WakeSignal.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class HIDZephra;

// Keeps the latest reading of one supply. A worker thread finds and opens the
// supply and closes it once it is gone or silent; while it is open the port's
// reader asks for a status report at each of its ticks, once a request
// interval, in the same wait as the answer. Each report is decoded on
// arrival, on the thread that delivered it. While no supply is open the worker
// searches again every search interval. The getters only copy what was
// decoded and never wait on the device.
class MonitorLoop : public HThread {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        std::chrono::milliseconds requestInterval{1000};
        std::chrono::milliseconds searchInterval{2000};
        // A supply counts as connected this long after its latest report; one
        // silent for longer is closed and searched for again.
        std::chrono::milliseconds reportTimeout{3000};
        // A request not written by then is cancelled, so closing never waits
        // long on a supply that stopped taking requests.
        std::chrono::milliseconds writeTimeout{1000};
    };

    struct Settings {
        Timing timing;
        SupplyChoice choice;
        // A read that finds the supply gone says so at once. Otherwise the
        // next request's write finds it, at most a request interval later.
        bool readNoticesRemoval = false;
    };

    explicit MonitorLoop(const Settings& settings);
    ~MonitorLoop() override;

    // Searches for the supply once, on the calling thread, then starts the
    // worker, which keeps searching if none was found. True when a supply was
    // opened. A second call only reports whether one is open.
    bool open();
    // Stops the worker and closes the supply; no thread is left running.
    void close();

    // A supply is open and its latest status report is recent.
    bool isConnected() const;
    // Not valid and all zeros until the first report of the open supply, and
    // again once it is closed.
    StatusReading reading() const;

    void run() override;

protected:
    // Runs on the delivering thread for each status report, after it was
    // decoded and before the getters see it. Tests hold a delivery in flight
    // here; a derived class that overrides it closes the loop in its own
    // destructor.
    virtual void onReadingDecoded() {}

private:
    bool connect();
    void disconnect();
    HIDDeviceTiming portPacing() const;
    // Sleeps until something is due, the supply is gone or a stop is asked for.
    void waitForWork(Clock::time_point due);
    // Wakes the worker; called when the supply is gone and to stop it.
    void wake();
    void stopWorker();
    // Runs on the thread that queued a message: decodes it at once.
    void onMessageQueued(HIDZephra& link);
    // Runs on the reader thread at each tick: asks for a status report.
    void onTick(HIDZephra& link);
    // Decodes what the link has queued; false when the supply reported itself gone.
    bool takeMessages(HIDZephra& link);
    Clock::time_point lastReport() const;
    // The open supply's latest report, or its opening if none came yet.
    Clock::time_point lastHeard() const;

    const Settings settings_;
    bool started_ = false;

    // Worker-owned once the worker runs.
    std::unique_ptr<HIDPort> port_;
    std::unique_ptr<HIDZephra> link_; // destroyed before the port: unbinds first
    // The open supply's reports, in its own scale set; made before its link.
    std::unique_ptr<SupplyReports> reports_;
    Clock::time_point openedAt_; // worker-owned, as the port and link
    bool firstRequestSent_ = false;
    Clock::time_point nextSearch_;

    // The worker's wake-up: set when the supply is gone and by a stop.
    WakeSignal wakeUp_;
    // Set by whichever thread decodes the link's disconnect message.
    std::atomic<bool> supplyGone_{false};

    // What the getters see, changed together: held only to copy it.
    mutable std::mutex stateMutex_;
    bool deviceOpen_ = false;
    std::optional<Clock::time_point> lastReport_; // none before the first report
    StatusReading reading_;
};
