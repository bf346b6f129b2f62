#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace vlm {

// Wall-clock seconds since 1970 (UTC). Request tokens depend on it, so tests replace it to get
// fixed request bytes.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowSeconds() const = 0;
};

// `seconds` since 1970 in the local time zone; nothing for a time the calendar cannot hold.
std::optional<std::tm> LocalCalendarTime(int64_t seconds);

// The clock every component uses; the system clock unless a test installed another.
const Clock& CurrentClock();

// Installs `clock` for the lifetime of this object (tests only). Not nestable across threads.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(const Clock& clock);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

private:
    const Clock* previous_;
};

// A clock that always reads the same second; tests advance it by assigning `seconds`.
class FixedClock : public Clock {
public:
    explicit FixedClock(int64_t s) : seconds(s) {}
    int64_t NowSeconds() const override { return seconds; }
    int64_t seconds;
};

}  // namespace vlm
