#pragma once

#include <chrono>
#include <functional>

namespace vlm {

// How many transfers an upload without a fixed number runs: it starts with kStart, and after
// each round (kRoundFiles files per transfer running, so that a round spans a few round trips
// whatever the link) it compares the files completed per second with the best round so far.
// While a round with more transfers pays (kPays faster than the best), it adds half as many
// again; the first one that does not go back to the number of the best round and stays there.
// A push-back from the server takes one away and ends the growth. Never above kCeiling, never
// below 1. Window-free; the clock is the caller's.
class TransferGrowth {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kStart = 2;
    static constexpr int kCeiling = 16;
    static constexpr int kRoundFiles = 4;
    // A round pays when it completes files at least this much faster than the best one.
    static constexpr double kPays = 1.15;

    explicit TransferGrowth(std::function<Clock::time_point()> now = Clock::now);

    // A file ended on a transfer, whatever became of it.
    void Completed();
    // The server pushed a file back.
    void PushedBack();
    // The transfers to run now.
    int Target() const { return target_; }
    // Whether the number is still growing.
    bool Growing() const { return growing_; }

private:
    void StartRound();

    std::function<Clock::time_point()> now_;
    int target_ = kStart;
    bool growing_ = true;
    Clock::time_point roundStart_;
    int roundFiles_ = 0;
    double bestRate_ = 0;  // files per second of the best round
    int bestTarget_ = kStart;
};

}  // namespace vlm
