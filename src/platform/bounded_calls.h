#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vlm {

// Calls of one kind into a library that may not answer for a long time (the desktop's proxy
// settings behind a slow auto-configuration script, a keyring waiting to be unlocked), each
// waited for no longer than its deadline. A call that did not answer in time runs on by itself,
// and while it does no other call of its kind starts: they would only pile up behind it. An
// object lives as long as the program (its late calls refer to it).
class BoundedCalls {
public:
    enum class Outcome {
        kAnswered,   // `answer` holds the call's answer
        kLate,       // no answer by the deadline
        kStillLate,  // not called: an earlier call has not answered yet
    };

    // `ask` on a thread of its own, waited for up to `deadline`.
    template <typename Answer>
    Outcome Call(std::function<Answer()> ask, std::chrono::milliseconds deadline, Answer& answer);

private:
    std::mutex mutex_;
    int late_ = 0;  // calls given up that still run
};

template <typename Answer>
BoundedCalls::Outcome BoundedCalls::Call(std::function<Answer()> ask,
                                         std::chrono::milliseconds deadline, Answer& answer) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (late_ > 0) return Outcome::kStillLate;
    }
    // The answer of this call, shared by the thread that asks and the one that waits.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool late = false;  // given up by the caller: counted in late_
        Answer answer{};
    };
    auto shared = std::make_shared<Shared>();
    // The thread owns its share of the answer and its copy of the call: it may outlive this one.
    std::thread([this, shared, ask = std::move(ask)] {
        Answer found = ask();
        const std::lock_guard<std::mutex> hold(shared->mutex);
        shared->answer = std::move(found);
        shared->finished = true;
        shared->done.notify_all();
        if (shared->late) {
            const std::lock_guard<std::mutex> holdLate(mutex_);
            --late_;
        }
    }).detach();
    std::unique_lock<std::mutex> hold(shared->mutex);
    if (!shared->done.wait_for(hold, deadline, [&] { return shared->finished; })) {
        const std::lock_guard<std::mutex> holdLate(mutex_);
        shared->late = true;
        ++late_;
        return Outcome::kLate;
    }
    answer = std::move(shared->answer);
    return Outcome::kAnswered;
}

}  // namespace vlm
