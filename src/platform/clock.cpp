/*
 * Holds the process-wide clock as an atomic pointer to a Clock, the system clock unless a
 * ScopedClockOverride has swapped another in, and turns a count of seconds into local calendar
 * time. A failed conversion gives nothing rather than a zeroed calendar.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace vlm {
namespace {

class SystemClock : public Clock {
public:
    int64_t NowSeconds() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

const SystemClock kSystemClock;
std::atomic<const Clock*> g_clock{&kSystemClock};

}  // namespace

std::optional<std::tm> LocalCalendarTime(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    if (::localtime_s(&local, &time) != 0) return std::nullopt;
#else
    if (!::localtime_r(&time, &local)) return std::nullopt;
#endif
    return local;
}

const Clock& CurrentClock() { return *g_clock.load(std::memory_order_acquire); }

ScopedClockOverride::ScopedClockOverride(const Clock& clock)
    : previous_(g_clock.exchange(&clock, std::memory_order_acq_rel)) {}

// Puts back whatever clock was installed when this object was made, so overrides must end in the
// reverse order they began, or an earlier clock comes back.
ScopedClockOverride::~ScopedClockOverride() {
    g_clock.store(previous_, std::memory_order_release);
}

}  // namespace vlm
