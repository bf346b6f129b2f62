// vlmupload where only a POSIX system can take it: a FIFO and a link to a folder in the tree,
// an interrupt by signal, and a terminal that a server-chosen name must not control.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/file_bytes.h"
#include "support/pattern_bytes.h"
#include "support/scripted_peer.h"
#include "vlmupload_fixture.h"

namespace vlm::test {
namespace {

TEST_F(Vlmupload, EveryFileNotUploadedIsNamedWithItsReasonInTheOrderItHappened) {
    const fs::path sample = sandbox_ / "Sample";
    WriteFileBytes(sample / "a.txt", "alpha");
    WriteFileBytes(sample / "sub" / "c.txt", "gamma");
    ASSERT_EQ(::mkfifo((sample / "sub" / "pipe").c_str(), 0600), 0);
    fs::create_symlink(sample / "sub", sample / "loop");
    const fs::path log = sandbox_ / "results.txt";

    // Left out by design: named, but the upload still succeeds.
    const Outcome upload =
        RunAsDemo({"--log", log.string(), "upload", sample.string(), "MyFiles\\Work"});
    EXPECT_EQ(upload.status, 0) << upload.err;
    const std::string pipe = "vlmupload: sub/pipe: not uploaded: not a regular file\n";
    const std::string loop = "vlmupload: loop: not followed: a link to a folder\n";
    ASSERT_TRUE(Contains(upload.err, pipe)) << upload.err;
    ASSERT_TRUE(Contains(upload.err, loop)) << upload.err;
    // The subfolder is walked before the folder's own entries.
    EXPECT_LT(upload.err.find(pipe), upload.err.find(loop)) << upload.err;
    const std::string logText = ReadFileBytes(log);
    EXPECT_TRUE(Contains(logText, "pipe: not uploaded: not a regular file\n")) << logText;
    EXPECT_TRUE(Contains(logText, "loop: not followed: a link to a folder\n")) << logText;

    const Outcome json = RunAsDemo({"--json", "upload", sample.string(), "MyFiles\\Work"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto outcome = nlohmann::json::parse(json.out);
    EXPECT_EQ(outcome["failed_files"].size(), 0u);
    EXPECT_EQ(outcome["passed_over"],
              nlohmann::json::parse(
                  R"([{"file": "sub/pipe", "reason": "not uploaded: not a regular file"},
                                        {"file": "loop", "reason": "not followed: a link to a folder"}])"));
}

TEST_F(Vlmupload, InterruptCancelsTheUploadAndLogsTheCancel) {
    const fs::path many = sandbox_ / "Many";
    for (int i = 0; i < 40; ++i) WriteFileBytes(many / ("f" + std::to_string(i)), "file");
    const fs::path log = sandbox_ / "results.txt";
    ASSERT_TRUE(server_.SetSwitches("delay-ms=200"));

    ChildProcess child(VLMUPLOAD_EXECUTABLE,
                       AsDemo({"--log", log.string(), "upload", many.string(), "My Files"}),
                       WithFolders(kDemoPassword), "");
    ASSERT_TRUE(child.WaitForError(
        [](const std::string& err) { return Contains(err, "Uploading File\n"); }, kRunLimit))
        << child.Err();
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(kRunLimit), 1);
    EXPECT_TRUE(Contains(child.Err(), "vlmupload: upload cancelled\n")) << child.Err();
    EXPECT_EQ(child.Out(), "");
    const std::string logText = ReadFileBytes(log);
    const std::string cancelLine = "Process canceled with Cancel Button\n";
    ASSERT_GE(logText.size(), cancelLine.size());
    EXPECT_EQ(logText.substr(logText.size() - cancelLine.size()), cancelLine);
    EXPECT_TRUE(server_.AccountLog("demo").empty());
}

// A file that would take a quarter of an hour at its limit: the interrupt ends the wait for the
// limit at once and the partial file stays as the server keeps it.
TEST_F(Vlmupload, InterruptEndsAWaitForTheSpeedLimitAtOnce) {
    const fs::path slow = sandbox_ / "Slow";
    WriteFileBytes(slow / "big.bin", PatternBytes(1 << 20));
    ChildProcess child(VLMUPLOAD_EXECUTABLE,
                       AsDemo({"upload", slow.string(), "My Files", "--limit-rate", "1K"}),
                       WithFolders(kDemoPassword), "");
    ASSERT_TRUE(child.WaitForError(
        [](const std::string& err) { return Contains(err, "Uploading File\n"); }, kRunLimit))
        << child.Err();
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 1);
    EXPECT_TRUE(Contains(child.Err(), "vlmupload: upload cancelled\n")) << child.Err();
}

TEST_F(Vlmupload, InterruptEndsAWaitOnTheServerAtOnce) {
    // The server would answer only after a minute: the interrupt must not wait for it.
    ASSERT_TRUE(server_.SetSwitches("delay-ms=60000"));
    ChildProcess child(VLMUPLOAD_EXECUTABLE, AsDemo({"verify"}), WithFolders(kDemoPassword), "");
    ASSERT_TRUE(child.WaitForError(
        [](const std::string& err) { return Contains(err, "Verifying Login Id\n"); }, kRunLimit))
        << child.Err();
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 1);
    EXPECT_TRUE(Contains(child.Err(), "vlmupload: the login check interrupted\n")) << child.Err();
    EXPECT_EQ(child.Out(), "");
}

// A proxy that trickles its answer to CONNECT a byte a second, each within the time-out: an
// interrupt ends the wait at once.
TEST_F(Vlmupload, InterruptEndsAWaitOnAProxyAtOnce) {
    std::vector<std::string> trickle;
    for (char c : std::string("HTTP/1.1 200 Connection established\r\n\r\n"))
        trickle.emplace_back(1, c);
    ScriptedPeer proxy({{true, trickle, false, std::chrono::seconds(1)}});
    ChildProcess child(VLMUPLOAD_EXECUTABLE,
                       {"--server", "https://127.0.0.1:1", "--proxy", proxy.address(), "--login",
                        "demo", "verify"},
                       WithFolders(kDemoPassword), "");
    ASSERT_TRUE(child.WaitForError(
        [](const std::string& err) { return Contains(err, "Connecting to localhost\n"); },
        kRunLimit))
        << child.Err();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 1);
    EXPECT_TRUE(Contains(child.Err(), "vlmupload: the login check interrupted\n")) << child.Err();
}

// A name the server sends reaches a terminal with its control characters escaped; a pipe gets it
// as it is, but for the tab or line break that would split the line.
TEST_F(Vlmupload, ANameFromTheServerCannotControlTheTerminal) {
    const std::string content = PatternBytes(100);
    const std::string name = "a\x1b]0;owned\x07\tb.doc";
    const struct {
        ChildOutput output;
        std::string shown;
        const char* lineEnd;
    } cases[] = {
        {ChildOutput::kTerminal, "a\\x1b]0;owned\\x07\\tb.doc", "\r\n"},
        {ChildOutput::kCollected, "a\x1b]0;owned\x07\\tb.doc", "\n"},
    };
    const fs::path target = sandbox_ / "named.doc";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineEnd);
        fs::remove(target);
        ScriptedPeer service(
            {{true, {FileInfoReply(content, name)}, true}, {true, {OkReply(content)}, false}});
        const Outcome outcome = Run(
            {"--server", service.address(), "--login", "demo", "download", "778", target.string()},
            kDemoPassword, "", c.output);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out,
                  c.shown + " (100 bytes): downloaded, " + target.string() + c.lineEnd);
    }
}

}  // namespace
}  // namespace vlm::test
