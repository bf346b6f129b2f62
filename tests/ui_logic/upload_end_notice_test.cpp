// The notice at the end of an upload: shown only for a long one while the window is not active.
#include "ui_logic/upload_end_notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace vlm {
namespace {

using namespace std::chrono_literals;

TEST(UploadEndNotice, OnlyForALongUploadWhileTheWindowIsNotActive) {
    const struct {
        const char* name;
        UploadEnd end;
        std::optional<std::string> notice;
    } cases[] = {
        {"complete",
         {true, 40s, false, 3, 2, 7, "done"},
         "Upload complete: 3 new, 2 updated, 7 matched"},
        {"failed", {false, 6s, false, 1, 0, 0, "Server busy"}, "Upload failed: Server busy"},
        {"failed without a status", {false, 6s, false, 0, 0, 0, ""}, "Upload failed"},
        {"quick", {true, 4s, false, 1, 0, 0, ""}, std::nullopt},
        {"watched", {true, 60s, true, 1, 0, 0, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadEndNotice(c.end), c.notice);
    }
}

}  // namespace
}  // namespace vlm
