#pragma once

#include "HIDDevice.h"
#include "HThread.h"
#include "MonitorSnapshot.h"
#include "SupplyReports.h"
#include "WakeSignal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class HIDZephra;

// Keeps the latest measurements of the supply. A worker thread finds and
// opens the supply and closes it once it is gone or silent; while it is open
// the device's reader asks for a status report at each of its ticks, once a
// second (the tray monitor reads once a second), in the same wait as the
// answer. Each report is decoded into a snapshot on arrival. While no supply
// is open the worker searches again every two seconds. The getters only copy
// the snapshot and never wait on the device.
class ZephraMonitor : public HThread {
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

    ZephraMonitor();
    explicit ZephraMonitor(const Timing& timing);
    ~ZephraMonitor() override;

    // Searches for the supply once, on the calling thread, then starts the
    // worker, which keeps searching if none was found. True when a supply was
    // opened. A second call only reports whether one is open.
    bool openDevice();
    // Stops the worker and closes the supply; no thread is left running.
    void closeDevice();

    // A supply is open and its latest status report is recent.
    bool isConnected() const;
    // Zeros until the first report of the open supply, and again once it is closed.
    MonitorSnapshot snapshot() const;

    void run() override;

protected:
    // Runs on the delivering thread for each status report, after it was
    // decoded and before the getters see it. Tests hold a delivery in flight
    // here; a derived class that overrides it closes the device in its own
    // destructor.
    virtual void onReadingDecoded() {}

private:
    bool connect();
    void disconnect();
    HIDDeviceTiming deviceTiming() const;
    // Sleeps until something is due, the supply is gone or a stop is asked for.
    void waitForWork(Clock::time_point due);
    // Wakes the worker; called when the supply is gone and to stop it.
    void wake();
    void stopWorker();
    // Runs on the thread that queued a message: decodes it at once.
    void onMessageQueued(HIDZephra& link);
    // Runs on the reader thread at each tick: asks for a status report, or
    // gives a supply silent for too long up.
    void onTick(HIDZephra& link);
    // Decodes what the link has queued; false when the supply reported itself gone.
    bool takeMessages(HIDZephra& link);
    Clock::time_point lastReport() const;
    // The open supply's latest report, or its opening if none came yet.
    Clock::time_point lastHeard() const;

    const Timing timing_;
    bool started_ = false;

    // Worker-owned once the worker runs.
    HIDDevice* device_ = nullptr;
    HIDZephra* link_ = nullptr;
    // The open supply's reports, in its own scale set; made before its link.
    std::unique_ptr<SupplyReports> reports_;
    Clock::time_point openedAt_; // worker-owned, as the device and link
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
    MonitorSnapshot snapshot_;
};
