#pragma once

#include <functional>
#include <memory>

// The one event loop of `serve`: the HTTP server, its event streams, the NUT
// server and the process's signals all run on the thread that calls run().
// Readings arrive on the supply's own threads (ReadingFeed).
class ServeLoop {
public:
    ServeLoop();
    ~ServeLoop();
    ServeLoop(const ServeLoop&) = delete;
    ServeLoop& operator=(const ServeLoop&) = delete;

    // Runs until stop(); servers must be bound and started before.
    void run();
    // From any thread (not from a signal handler).
    void stop();
    // On the loop's thread: onStop at SIGINT or SIGTERM, and onHangup (when
    // given) at each SIGHUP, as daemons reopen their log for logrotate.
    // Call before run(); the default handling comes back with the loop.
    void handleSignals(std::function<void()> onStop, std::function<void()> onHangup);

    struct Context;
    Context& context() { return *context_; }

private:
    std::unique_ptr<Context> context_;
};
