#pragma once

#include "ServeLoop.h"

#include <chrono>
#include <functional>

// Hands work to the serve loop's thread, from any thread: the completions of
// the supply's exchanges and of password checks, and answers given later.
class LoopHandOff {
public:
    explicit LoopHandOff(ServeLoop& loop) : context_(&loop.context()) {}
    // Runs work on the loop's thread soon (never before this returns).
    void post(std::function<void()> work) const;
    // Runs work on the loop's thread once delay has passed, without holding it meanwhile.
    void after(std::chrono::milliseconds delay, std::function<void()> work) const;

private:
    ServeLoop::Context* context_;
};
