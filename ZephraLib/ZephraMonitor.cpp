#include "ZephraMonitor.h"

namespace {
MonitorLoop::Settings librarySettings(const ZephraMonitor::Timing& timing) {
    MonitorLoop::Settings settings;
    settings.timing = timing;
    settings.choice.onePerProductId = true;
    // A pulled cable is found by the next request's write, as on Windows.
    settings.readNoticesRemoval = false;
    return settings;
}
} // namespace

ZephraMonitor::ZephraMonitor() : ZephraMonitor(Timing{}) {}

ZephraMonitor::ZephraMonitor(const Timing& timing) : MonitorLoop(librarySettings(timing)) {}

ZephraMonitor::~ZephraMonitor() = default;
