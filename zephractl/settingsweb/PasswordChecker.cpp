#include "PasswordChecker.h"

#include "PasswordFile.h"
#include "PasswordHash.h"
#include "Sodium.h"

PasswordChecker::PasswordChecker(std::string passwordFile, std::size_t maxWaiting)
    : passwordFile_(std::move(passwordFile)), maxWaiting_(maxWaiting), thread_([this] { run(); }) {}

PasswordChecker::~PasswordChecker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Waiting& waiting : waiting_)
            wipe(waiting.password);
        waiting_.clear();
    }
    queued_.notify_all();
    thread_.join();
}

bool PasswordChecker::check(std::string password, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && waiting_.size() < maxWaiting_) {
            waiting_.push_back({std::move(password), std::move(done)});
            queued_.notify_one();
            return true;
        }
    }
    wipe(password);
    return false;
}

void PasswordChecker::run() {
    for (;;) {
        Waiting next;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        const PasswordVerdict verdict = verify(next.password);
        wipe(next.password);
        next.done(verdict);
    }
}

PasswordVerdict PasswordChecker::verify(const std::string& password) const {
    PasswordVerdict verdict;
    std::string hash;
    if (!readPasswordFile(passwordFile_, hash, verdict.error))
        return verdict;
    if (!verifyPassword(hash, password)) {
        verdict.result = PasswordVerdict::Result::wrong;
        return verdict;
    }
    verdict.result = PasswordVerdict::Result::right;
    if (needsRehash(hash)) {
        const std::string fresh = hashPassword(password);
        std::string ignored; // the old hash still serves: the next login tries again
        verdict.rehashed = !fresh.empty() && writePasswordFile(passwordFile_, fresh, ignored);
    }
    return verdict;
}
