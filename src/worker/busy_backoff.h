#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace vlm {

// How long the transfers of an upload keep trying while the server pushes back (answers that
// it is busy, or refuses a connection): a refused file waits a little longer each time, and
// once nothing at all has got through for kGiveUpAfter the upload gives up. Shared by the
// transfers of one upload.
class BusyBackoff {
public:
    using Clock = std::chrono::steady_clock;
    // Refused without a file getting through for this long, the upload stops.
    static constexpr std::chrono::seconds kGiveUpAfter{30};
    static constexpr std::chrono::milliseconds kFirstWait{250};
    static constexpr std::chrono::milliseconds kLongestWait{4000};

    explicit BusyBackoff(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

    // A file got through: the server takes requests again.
    void GotThrough();
    // The server refused a file: how long it waits before it goes again, or nothing when the
    // server has refused everything for longer than kGiveUpAfter.
    std::optional<std::chrono::milliseconds> Refused();

private:
    std::function<Clock::time_point()> now_;
    std::mutex lock_;
    std::optional<Clock::time_point> refusingSince_;
    std::chrono::milliseconds nextWait_ = kFirstWait;
};

}  // namespace vlm
