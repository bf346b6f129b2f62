#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// An upload that ends sooner is watched by its user: no notification for it.
inline constexpr std::chrono::seconds kNoticeAfter{5};

struct UploadEnd {
    bool succeeded = false;
    std::chrono::steady_clock::duration ran{};
    bool windowActive = false;  // one of the program's windows has the user's attention
    int32_t newFiles = 0;
    int32_t updatedFiles = 0;
    int32_t matchedFiles = 0;
    std::string status;  // the worker's last status text
};

// The desktop notification for the end of an upload: "Upload complete: N new, M updated,
// K matched", or the failure with its status. None when the upload took less than kNoticeAfter
// or the window is active.
std::optional<std::string> UploadEndNotice(const UploadEnd& end);

}  // namespace vlm
