/*
 * Runs jobs on threads started on demand, up to maxThreads_, with at most maxWaiting_ jobs queued.
 * Work threads take jobs from jobs_ under mutex_ and sleep on queued_ while it is empty. Once
 * Shutdown sets stopping_, the threads drain the queue and return.
 */
#include "server/http/connection_threads.h"

namespace vlm::server {

bool ConnectionThreads::Enqueue(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (stopping_ || jobs_.size() >= maxWaiting_) return false;
        jobs_.push_back(std::move(job));
        // Starts a thread only when the waiting threads can't cover every queued job: with 2
        // waiting and 3 jobs, one more is started.
        if (waiting_ < jobs_.size() && threads_.size() < maxThreads_) {
            threads_.emplace_back([this] { Work(); });
        }
    }
    queued_.notify_one();
    return true;
}

void ConnectionThreads::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++waiting_;
        queued_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        --waiting_;
        if (jobs_.empty()) return;  // stopping, nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what it holds (its connection) is let go outside the lock
        lock.lock();
    }
}

void ConnectionThreads::Shutdown() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    queued_.notify_all();
    for (auto& thread : threads) thread.join();
}

}  // namespace vlm::server
