#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// The profile setting that holds the speed limit of uploads started from the window.
inline constexpr const char* kSpeedLimitKey = "SpeedLimit";
// The slowest limit taken, in bytes per second: slower, a connection of each of many transfers
// would sit idle long enough between its pieces for a server to give up on it.
inline constexpr int64_t kMinSpeedLimit = 1024;
// The fastest limit taken (1024G); anything beyond is a typing mistake, not a line.
inline constexpr int64_t kMaxSpeedLimit = int64_t{1} << 40;

inline constexpr const char* kSpeedLimitTitle = "Speed Limit";
inline constexpr const char* kSpeedLimitExplanation =
    "The most an upload sends per second, shared by all its transfers.\n"
    "Bytes per second, or with K, M or G (1024, 1024 K, 1024 M): 500K, 1.5M.\n"
    "Leave it empty, or 0, for no limit.";
inline constexpr const char* kSpeedLimitLabel = "Bytes per second:";

// A speed as typed: "0" (no limit), or a number with at most one decimal point and digits on
// both sides of it, then nothing or one of K, M, G (upper or lower case, 1024 each) — "500K",
// "1.5M", "2097152" — from kMinSpeedLimit to kMaxSpeedLimit. Bytes per second, a fraction of a
// byte dropped; nothing for any other text.
std::optional<int64_t> SpeedFromText(std::string_view text);

// The shortest text SpeedFromText reads back as `bytesPerSecond`: "2M", "1536K", "1000"; "0"
// for no limit.
std::string SpeedText(int64_t bytesPerSecond);

// The limit the profile holds now, 0 for none; what an upload started from the window keeps
// to. A value that does not read (a hand edit) is no limit, as nothing stored is.
int64_t StoredSpeedLimit();

// The behaviour of the "Speed Limit" dialog: it shows the stored limit and stores the one
// confirmed with OK.
class SpeedLimitLogic {
public:
    SpeedLimitLogic() : limit_(StoredSpeedLimit()) {}

    // The stored limit, 0 for none: what the dialog opens with, then what OK stored.
    int64_t Limit() const { return limit_; }
    // The field's text for it: empty for no limit.
    std::string Text() const { return limit_ == 0 ? std::string() : SpeedText(limit_); }
    // OK with the field's `text` (empty for no limit). Returns the message to show when it does
    // not read or could not be stored (the dialog then stays open); nothing when it was stored
    // and the dialog closes.
    std::optional<std::string> OnOk(std::string_view text);

private:
    int64_t limit_;
};

}  // namespace vlm
