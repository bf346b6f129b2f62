#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vlm::server {

// The threads that serve a listener's connections, one connection each: started as connections
// come, up to a fixed number, and kept for the next ones. A connection waits in a queue of
// bounded length for a thread to be free.
class ConnectionThreads {
public:
    ConnectionThreads(size_t maxThreads, size_t maxWaiting)
        : maxThreads_(maxThreads), maxWaiting_(maxWaiting) {}
    ~ConnectionThreads() { Shutdown(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // False, with `job` dropped, when the queue is full or the threads are shut down.
    bool Enqueue(std::function<void()> job);
    // Runs the jobs already queued, then joins the threads.
    void Shutdown();

private:
    void Work();

    const size_t maxThreads_;
    const size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t waiting_ = 0;  // threads waiting for a job
    bool stopping_ = false;
};

}  // namespace vlm::server
