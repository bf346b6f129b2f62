#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlm {

inline constexpr size_t kMaxStatusText = 255;

// What the exchanges report as they go: the status line, the progress of the transfer under way
// and the counters of the files it decided on.
struct ExchangeStatus {
    std::string statusText;  // at most 255 characters
    int32_t newCount = 0;
    int32_t updatedCount = 0;
    int32_t matchedCount = 0;
    int32_t folderUpdatedCount = 0;  // of the server folder being filled
    int32_t folderMatchedCount = 0;
    int32_t filesProcessed = 0;
    int32_t progressTotal = 0;  // blocks of the transfer last reported
    int32_t progressDone = 0;
};

}  // namespace vlm
