#pragma once

#include "Announcement.h"

#include <memory>
#include <ostream>

// serve's services announced through the system's mDNS responder (Avahi on
// Linux, DNS-SD of Windows 10 1903 and later) for as long as it lives; its
// destruction withdraws them.
class Announcer {
public:
    virtual ~Announcer() = default;
};

// Starts announcing plan's services. What goes wrong (no responder, a name
// taken) is a line on log and never stops serve: null when nothing will be
// announced (no services, or no API for it on this system).
std::unique_ptr<Announcer> startAnnouncing(const Announcement& plan, std::ostream& log);

// The lines on log start with this.
inline constexpr const char* announceLogPrefix = "zephractl: serve: announce: ";
