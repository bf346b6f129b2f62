/*
 * Reads and writes the simultaneous-transfers count in the profile. TransfersFromText maps stored
 * text to a count, and StoredTransfers applies it to the current profile. The dialog's OnOk checks
 * a count and writes it back as digits or as kAutomaticText.
 */
#include "ui_logic/simultaneous_transfers_logic.h"

#include <charconv>

#include "platform/profile_strings.h"
#include "platform/system_error.h"
#include "worker/transfer_worker.h"

namespace vlm {

int32_t TransfersFromText(std::string_view text) {
    // Exact, case-sensitive match: "AUTO" falls to the default.
    if (text == kAutomaticText) return kAutoTransfers;
    // Digits only: from_chars would take a sign, and a huge number reports itself out of range.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return kDefaultTransfers;
    int32_t count = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), count).ec;
    // "99999999999" fails from_chars as out of range, and "0" fails the minimum; both give the
    // default.
    if (error != std::errc() || count < kMinTransfers || count > kMaxTransfers)
        return kDefaultTransfers;
    return count;
}

int32_t StoredTransfers() {
    return TransfersFromText(ReadProfileString(kSimultaneousTransfersKey));
}

std::optional<std::string> SimultaneousTransfersLogic::OnOk(int32_t count) {
    const bool automatic = count == kAutoTransfers;
    // kAutoTransfers skips the range check.
    if (!automatic && (count < kMinTransfers || count > kMaxTransfers)) {
        return "Please enter a number from " + std::to_string(kMinTransfers) + " to " +
               std::to_string(kMaxTransfers) + ".";
    }
    if (const int error =
            WriteProfileString(kSimultaneousTransfersKey,
                               automatic ? std::string(kAutomaticText) : std::to_string(count))) {
        return "The number of simultaneous transfers could not be saved in " + ProfilePath() +
               ": " + SystemErrorText(error) + ".";
    }
    // count_ changes only after the write succeeded, so a failed OK leaves Count() as it was.
    count_ = count;
    return std::nullopt;
}

}  // namespace vlm
