#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vlm {

// An event that releases one waiter per Set and then resets itself; a Set with nobody waiting
// is remembered until the next Wait.
class AutoResetEvent {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }

    void Reset() {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = false;
    }

    void Wait() {
        std::unique_lock<std::mutex> guard(mutex_);
        cv_.wait(guard, [this] { return signalled_; });
        signalled_ = false;
    }

    // True when signalled within `timeout`.
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!cv_.wait_for(guard, timeout, [this] { return signalled_; })) return false;
        signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace vlm
