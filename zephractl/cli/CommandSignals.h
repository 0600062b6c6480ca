#pragma once

// The signals of a long-running command (`watch`, `serve`), for as long as
// the object lives; the previous handlers come back after it. SIGINT and
// SIGTERM (Ctrl-C, a service manager's stop) ask it to end cleanly. With
// reopenOnHangup, SIGHUP asks it to reopen its log file, as daemons do for
// logrotate; otherwise SIGHUP keeps its usual effect. Windows has no SIGHUP.
class CommandSignals {
public:
    explicit CommandSignals(bool reopenOnHangup);
    ~CommandSignals();
    CommandSignals(const CommandSignals&) = delete;
    CommandSignals& operator=(const CommandSignals&) = delete;

    bool stopRequested() const;
    // True once after each SIGHUP (or several that came together).
    bool takeReopenRequest();

private:
    using Handler = void (*)(int);
    Handler previousInt_;
    Handler previousTerm_;
    Handler previousHup_ = nullptr;
    bool hangupHandled_ = false;
};
