#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The server's connection limit: a fixed number of workers and a bounded queue
// of accepted connections. When the queue is full, enqueue (called by the
// accepting thread) waits, so no more connections are taken from the kernel's
// backlog until a worker is free: memory and threads stay bounded under any load.
class BoundedTaskQueue : public httplib::TaskQueue {
public:
    BoundedTaskQueue(size_t workers, size_t maxQueued) : maxQueued_(maxQueued) {
        for (size_t i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~BoundedTaskQueue() override = default;

    void enqueue(std::function<void()> job) override {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < maxQueued_ || shutdown_; });
        jobs_.push_back(std::move(job));
        lock.unlock();
        ready_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
                if (jobs_.empty())
                    return; // shut down and drained: every accepted socket was served and closed
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            room_.notify_one();
            job();
        }
    }

    const size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::function<void()>> jobs_;
    bool shutdown_ = false;
    std::vector<std::thread> threads_;
};
