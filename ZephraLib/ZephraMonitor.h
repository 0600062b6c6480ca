#pragma once

#include "MonitorLoop.h"

// The library's monitor loop: asks for a status report once a second (the
// tray monitor reads once a second), searches every two seconds while no
// supply is open, and drops a supply silent for three. Of several supplies it
// takes the only one of the first product id that has exactly one, as the
// discovery code finds them. The getters only copy the latest reading and
// never wait on the device.
class ZephraMonitor : private MonitorLoop {
public:
    using Clock = MonitorLoop::Clock;
    using Timing = MonitorLoop::Timing;

    ZephraMonitor();
    explicit ZephraMonitor(const Timing& timing);
    ~ZephraMonitor() override;

    // Searches for the supply once, on the calling thread, then starts the
    // worker, which keeps searching if none was found. True when a supply was
    // opened. A second call only reports whether one is open.
    bool openDevice() { return open(); }
    // Stops the worker and closes the supply; no thread is left running.
    void closeDevice() { close(); }

    // A supply is open and its latest status report is recent.
    bool isConnected() const { return MonitorLoop::isConnected(); }
    // Zeros until the first report of the open supply, and again once it is
    // closed.
    StatusReading snapshot() const { return reading(); }

    using MonitorLoop::run;
    using MonitorLoop::stopped;

protected:
    // Runs on the delivering thread for each status report, after it was
    // decoded and before the getters see it. Tests hold a delivery in flight
    // here; a derived class that overrides it closes the device in its own
    // destructor.
    void onReadingDecoded() override {}
};
