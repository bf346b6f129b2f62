#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace vlm::server {

// The file names (folder and name) with an upload in progress: one upload per name at a time, so
// that two connections never write the same partial copy, and a presence test answers from the
// state an upload leaves, not from the middle of it.
class UploadLocks {
public:
    using Key = std::pair<int64_t, std::string>;

    // Releases its name on destruction.
    class Hold {
    public:
        Hold(UploadLocks& locks, Key key) : locks_(&locks), key_(std::move(key)) {}
        ~Hold() {
            if (locks_) locks_->Release(key_);
        }
        Hold(Hold&& other) noexcept
            : locks_(std::exchange(other.locks_, nullptr)), key_(std::move(other.key_)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;

    private:
        UploadLocks* locks_;
        Key key_;
    };

    // Waits up to `timeout` for the name to be free and takes it; nullopt when it stayed busy.
    std::optional<Hold> Acquire(Key key, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !busy_.count(key); })) {
            return std::nullopt;
        }
        busy_.insert(key);
        return std::optional<Hold>(std::in_place, *this, std::move(key));
    }

    // Waits up to `timeout` for the name to be free, without taking it.
    bool WaitUntilFree(const Key& key, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return !busy_.count(key); });
    }

private:
    void Release(const Key& key) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            busy_.erase(key);
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<Key> busy_;
};

}  // namespace vlm::server
