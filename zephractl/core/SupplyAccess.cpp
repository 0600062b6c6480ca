#include "SupplyAccess.h"

#include "ExitCodes.h"

#include <cstdio>
#include <ostream>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Points the process's standard output at its standard error while alive.
class StdoutToStderr {
public:
    StdoutToStderr() {
        std::fflush(stdout);
        saved_ = dup(fileno(stdout));
        if (saved_ >= 0)
            dup2(fileno(stderr), fileno(stdout));
    }
    ~StdoutToStderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, fileno(stdout));
            close(saved_);
        }
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int saved_ = -1;
};

} // namespace

std::vector<SupplyInfo> discoverSupplies() {
    StdoutToStderr routed;
    return findSupplies();
}

std::unique_ptr<HIDPort> openSupplyPort(const std::string& path, std::string& error,
                                        const HIDDeviceTiming& pacing) {
    StdoutToStderr routed;
    return openSupply(path, error, pacing);
}

int reportOutcome(Outcome outcome, std::ostream& err, const std::string& what) {
    switch (outcome) {
    case Outcome::ok:
        return exitOk;
    case Outcome::timeout:
        err << "zephractl: " << what << ": the supply did not answer in time\n";
        return exitTimeout;
    case Outcome::disconnected:
        err << "zephractl: " << what << ": the supply was disconnected\n";
        return exitDisconnected;
    }
    return exitFailure;
}

std::unique_ptr<SupplySession> openSessionOn(const SupplyInfo& supply, const GlobalOptions& options,
                                             std::ostream& err, int& exitCode) {
    std::string error;
    std::unique_ptr<HIDPort> port = openSupplyPort(supply.path, error);
    if (port == nullptr) {
        err << "zephractl: " << error << '\n';
        exitCode = exitNoSupply;
        return nullptr;
    }
    auto session = std::make_unique<SupplySession>(std::move(port),
                                                   std::chrono::milliseconds(options.timeoutMs));
    exitCode = reportOutcome(session->start(), err, supply.path + ": status");
    if (exitCode != exitOk)
        return nullptr;
    return session;
}

std::unique_ptr<SupplySession> openSession(const GlobalOptions& options, std::ostream& err,
                                           int& exitCode, SupplyInfo* opened) {
    const std::vector<SupplyInfo> supplies = discoverSupplies();
    const SupplyInfo* chosen = nullptr;
    if (!options.device.empty()) {
        for (const SupplyInfo& supply : supplies) {
            if (supply.path == options.device)
                chosen = &supply;
        }
        if (chosen == nullptr) {
            err << "zephractl: no supply at '" << options.device << "'";
            if (supplies.empty())
                err << " (no supply found)\n";
            else
                err << "; supplies found:\n";
            for (const SupplyInfo& supply : supplies)
                err << "  " << supply.path << '\n';
            exitCode = exitNoSupply;
            return nullptr;
        }
    } else if (supplies.empty()) {
        err << "zephractl: no supply found (is it connected, and may you open its device?)\n";
        exitCode = exitNoSupply;
        return nullptr;
    } else if (supplies.size() > 1) {
        err << "zephractl: " << supplies.size()
            << " supplies found; choose one with --device PATH:\n";
        for (const SupplyInfo& supply : supplies)
            err << "  " << supply.path << '\n';
        exitCode = exitNoSupply;
        return nullptr;
    } else {
        chosen = &supplies.front();
    }
    if (opened != nullptr)
        *opened = *chosen;
    return openSessionOn(*chosen, options, err, exitCode);
}
