/*
 * Builds the desktop notification text for the end of an upload, or none when the upload ran
 * briefly or a window is active.
 */
#include "ui_logic/upload_end_notice.h"

namespace vlm {

std::optional<std::string> UploadEndNotice(const UploadEnd& end) {
    if (end.windowActive || end.ran < kNoticeAfter) return std::nullopt;
    if (!end.succeeded) {
        // An empty status gives the bare failure text.
        return end.status.empty() ? std::string("Upload failed") : "Upload failed: " + end.status;
    }
    return "Upload complete: " + std::to_string(end.newFiles) + " new, " +
           std::to_string(end.updatedFiles) + " updated, " + std::to_string(end.matchedFiles) +
           " matched";
}

}  // namespace vlm
