// vlmupload.exe as a console program: its arguments arrive whole whatever the system's code
// page, and its output is UTF-8.
#include <gtest/gtest.h>

#include <chrono>

#include "support/child_process.h"
#include "support/sandbox.h"

namespace vlm::test {
namespace {

constexpr std::chrono::seconds kRunLimit{60};

TEST(VlmuploadConsole, ANameBeyondTheCodePageComesBackWhole) {
    const TempFolder folder("vlm-console");
    // Not there: the upload stops at the folder, before any server is asked.
    const std::string missing = folder / "Grüße-日本-😀";
    ChildProcess child(VLMUPLOAD_EXECUTABLE,
                       {"upload", "--login", "demo", "--password-stdin", missing, "My Files"}, {},
                       "secret\n");
    EXPECT_EQ(child.Wait(kRunLimit), 1) << child.Err();
    EXPECT_NE(child.Err().find("vlmupload: " + missing + ": "), std::string::npos) << child.Err();
}

}  // namespace
}  // namespace vlm::test
