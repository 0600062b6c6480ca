#pragma once

#include "LoginLimiter.h"
#include "LoopHandOff.h"
#include "PasswordChecker.h"
#include "PasswordFileWatch.h"
#include "RefusalLog.h"
#include "SupplySettingsAccess.h"
#include "SupplySteps.h"
#include "WebExtension.h"
#include "WebSessions.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

struct SettingsOptions {
    std::string passwordFile; // the state folder's password file
    SessionLimits sessions;
    LoginLimits logins;
    // Milliseconds of a steady clock, by which sessions and login limits
    // count; the process's steady clock when empty (tests give their own).
    std::function<std::int64_t()> clock;
    // A backup is some 2 KB; each connection may hold this much while its
    // request is read.
    std::size_t maxBodyBytes = 16 * 1024;
    std::size_t maxWaitingChecks = 8; // logins waiting for their password check
};

// The routes of `serve --settings`, beside the read-only page:
//   GET  /api/session        {"logged_in"} (and the CSRF token while logged in)
//   POST /api/login          {"password"}: the session cookie, the CSRF token in the body
//   POST /api/logout
//   GET  /api/settings       every setting `zephractl get` shows, with its range and value
//   PUT  /api/settings/NAME  {"value"}: read as `zephractl set` reads it, written, read back
//   POST /api/reset          {"confirm": true}: the factory reset
//   GET  /api/backup         the text of `zephractl backup`
//   POST /api/restore        that text: what differs is written (?dry_run=1: only shown)
// Everything but the login needs a live session; everything that changes
// something needs the session's token in X-Zephra-CSRF and no Origin of
// another site. Wrong passwords are limited per peer and answered after a
// delay, on the loop with a timer; passwords are checked on a thread of their
// own. Each login, logout and write is logged (never a password). Every
// answer has Cache-Control: no-store. All on the serve loop's thread; the
// supply is reached only through access (serve's one monitor loop).
class SettingsRoutes : public WebExtension {
public:
    SettingsRoutes(ServeLoop& loop, SupplySettingsAccess& access, SettingsOptions options,
                   std::ostream& log);
    ~SettingsRoutes() override;
    SettingsRoutes(const SettingsRoutes&) = delete;
    SettingsRoutes& operator=(const SettingsRoutes&) = delete;

    bool claims(std::string_view path) const override;
    std::size_t maxBodyBytes() const override { return options_.maxBodyBytes; }
    void answer(ExtensionRequest request, ExtensionReply reply) override;

private:
    using Reply = ExtensionReply;
    // A request let through by checkSettingsRequest.
    struct Allowed {
        ExtensionRequest request;
        std::string sessionId;
        Reply reply;
    };

    std::int64_t now() const;
    void say(const std::string& line) const;
    // A refused login: logged the first time for its peer, then counted.
    void sayRefusal(const std::string& peer, const std::string& line);
    // The counts of refusals not logged, once a minute per peer.
    void sayRefusalCounts();
    // The check of a logged-in request; false when it was answered (401, 403).
    bool allow(ExtensionRequest& request, Reply& reply, Allowed& allowed);
    // work, for the loop's thread later: it does nothing once these routes are gone.
    template <class Work> auto guarded(Work work) const {
        return
            [alive = std::weak_ptr<int>(alive_), work = std::move(work)](auto&&... args) mutable {
                if (alive.lock())
                    work(std::forward<decltype(args)>(args)...);
            };
    }

    void sessionState(ExtensionRequest request, Reply reply);
    void login(ExtensionRequest request, Reply reply);
    void finishLogin(const std::string& peer, const PasswordVerdict& verdict, Reply reply);
    void logout(Allowed allowed);
    void listSettings(Allowed allowed);
    void changeSetting(Allowed allowed, const std::string& name);
    void reset(Allowed allowed);
    void backup(Allowed allowed);
    void restore(Allowed allowed);

    LoopHandOff loop_;
    SupplySettingsAccess& access_;
    const SettingsOptions options_;
    std::ostream& log_;
    WebSessions sessions_;
    LoginLimiter limiter_;
    RefusalLog refusals_;
    bool countsDue_ = false; // a look at the counts is set for later
    PasswordFileWatch passwordWatch_;
    std::set<std::string> checking_; // peers (limiter keys) whose login is being checked
    // Work handed to the loop holds this weakly: none runs once the routes are gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // access_ for the write procedure: its steps go on on the loop's thread.
    PostedSettingsAccess posted_{access_, loop_, alive_};
    PasswordChecker checker_; // last: its thread ends first
};

// The answers of the settings routes: JSON (text that is no UTF-8 replaced),
// Cache-Control: no-store, the page's security headers.
HttpAnswer settingsAnswer(int status, const nlohmann::json& body);
HttpAnswer settingsError(int status, const std::string& message);
