#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vlm::server {

// The threads that serve a listener's connections, one connection each: started as connections
// come, up to a fixed number, and kept for the next ones. The number is the listener's connection
// limit plus a few, so that a connection over the limit always finds a thread to refuse it at once.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t maxThreads) : maxThreads_(maxThreads) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> job) override;
    // Runs the jobs already queued, then joins the threads.
    void shutdown() override;

private:
    void Work();

    const size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t waiting_ = 0;  // threads waiting for a job
    bool stopping_ = false;
};

}  // namespace vlm::server
