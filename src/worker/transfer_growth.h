#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vlm {

// What an upload has left to send when its transfers start.
struct FilesWaiting {
    int64_t files = 0;
    int64_t bytes = 0;
};

// How many transfers an upload without a fixed number runs. Small files (kSmallFile or less on
// average) cost round trips, not bytes: the upload starts with one transfer for each, up to the
// ceiling, so that a far link is filled from its first round trip. Otherwise it starts with
// kStart and doubles while doubling pays, the way a connection opens its window. A round is
// kRoundFiles files per transfer running. After each round it compares the files completed per
// second with the best round so far; a round that completes them kPays faster than the best pays,
// and the number doubles again. The first one that does not pay goes back to the number of the
// best round and stays there (a slow server, large files filling the line). A push-back from the
// server takes one away and ends the growth. Never above kCeiling, never below 1. Window-free; the
// clock is the caller's.
class TransferGrowth {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kStart = 2;
    // A file this small crosses even a slow line in a few round trips.
    static constexpr int64_t kSmallFile = 1 << 20;
    // A third of vlm-server's share for one address, so that three people behind one address
    // fit in it.
    static constexpr int kCeiling = 32;
    // Two files per transfer: a new transfer's connection and its first file fall in the round
    // that measures it, and the second file on each shows what the number is worth.
    static constexpr int kRoundFiles = 2;
    // A round pays when it completes files at least this much faster than the best one: a
    // doubling that pays brings near twice the files, even with the new connections made in it.
    static constexpr double kPays = 1.2;

    explicit TransferGrowth(FilesWaiting waiting = {},
                            std::function<Clock::time_point()> now = Clock::now);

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
    int target_;
    bool growing_;
    Clock::time_point roundStart_;
    int roundFiles_ = 0;
    double bestRate_ = 0;  // files per second of the best round
    int bestTarget_;
};

}  // namespace vlm
