#pragma once

#include "ReadingSource.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A test's supply that is asked for a reading once an interval: poll() on a
// thread of its own, from start() until stop().
class PolledSource : public ReadingSource {
public:
    ~PolledSource() override { stop(); }

    virtual SourcePoll poll() = 0;

    void start(std::chrono::milliseconds interval, Deliver deliver) override {
        if (thread_.joinable())
            return;
        stopping_ = false;
        thread_ = std::thread([this, interval, deliver = std::move(deliver)] {
            auto due = std::chrono::steady_clock::now();
            std::unique_lock lock(mutex_);
            while (!stopping_) {
                lock.unlock();
                deliver(poll());
                lock.lock();
                due += interval;
                wake_.wait_until(lock, due, [this] { return stopping_; });
            }
        });
    }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
