#pragma once

#include <memory>

// The one event loop of `serve`: the HTTP server, its event streams and the
// NUT server all run on the thread that calls run(). The supply is polled on
// a thread of its own (ReadingFeed).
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

    struct Context;
    Context& context() { return *context_; }

private:
    std::unique_ptr<Context> context_;
};
