#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// The profile setting that holds how many files an upload sends at the same time.
inline constexpr const char* kSimultaneousTransfersKey = "SimultaneousTransfers";
// The fewest: one file after another.
inline constexpr int32_t kMinTransfers = 1;

inline constexpr const char* kSimultaneousTransfersTitle = "Simultaneous Transfers";
inline constexpr const char* kSimultaneousTransfersExplanation =
    "Files sent at the same time, each on a connection of its own.";
inline constexpr const char* kSimultaneousTransfersLabel = "Files at once:";
inline constexpr const char* kSimultaneousTransfersAutomatic =
    "Automatic: as many as make the upload faster";
// What the profile holds for kAutoTransfers.
inline constexpr std::string_view kAutomaticText = "auto";

// The count a stored value stands for: a whole number from kMinTransfers to kMaxTransfers, or
// "auto" for kAutoTransfers. Anything else (nothing stored, not a number, out of range) is
// kDefaultTransfers, automatic: the dialog never stores such a value, so it is a hand edit, and
// the default is the safe reading of it.
int32_t TransfersFromText(std::string_view text);

// The count the profile holds now; what an upload started from the window uses.
int32_t StoredTransfers();

// The behaviour of the "Simultaneous Transfers" dialog: it shows the stored count and stores
// the one confirmed with OK.
class SimultaneousTransfersLogic {
public:
    SimultaneousTransfersLogic() : count_(StoredTransfers()) {}

    // The stored count: what the dialog opens with, then what OK stored.
    int32_t Count() const { return count_; }
    // OK with `count` (kAutoTransfers for Automatic). Returns the message to show when it could not
    // be stored (the dialog then stays open); nothing when it was stored and the dialog closes.
    std::optional<std::string> OnOk(int32_t count);

private:
    int32_t count_;
};

}  // namespace vlm
