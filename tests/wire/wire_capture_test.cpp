// Every request vlmupload's front end sends in the usual scenarios, captured on the wire and
// compared with golden files, so that a change of the client's internals can show that the wire
// did not change.
//
// Each scenario runs in this process through the command line's own functions (RunUpload,
// RunVerify, ...) against a fresh vlm-server --demo, with a recording relay in front of its
// upload port and its web host. The client runs on a fixed clock, so its request tokens are the
// same every time. Steps that prepare a scenario run first, not recorded and with one transfer.
// An upload runs with one transfer, compared request by request in the order sent, and with
// four, compared as the sorted list of its requests (their order then depends on timing).
//
// Only what differs from run to run is replaced before comparing: the relays' ports in the Host
// lines, and the test's temporary folder in the summary an upload writes to the server's log
// (it names the local folder).
//
// VLM_WIRE_CAPTURE_UPDATE=1 rewrites the golden files from what is captured instead of
// comparing: for a deliberate change of the wire, to be reviewed in the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "cli/account_commands.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/upload_command.h"
#include "cli/web_host_commands.h"
#include "cli/worker_session.h"
#include "platform/clock.h"
#include "platform/deployment_settings.h"
#include "support/file_bytes.h"
#include "support/pattern_bytes.h"
#include "support/sandbox.h"
#include "support/server_process.h"
#include "support/temp_stream.h"
#include "wire/recording_relay.h"
#include "wire/wire_golden.h"

namespace vlm::test {
namespace {

using cli::Command;
using cli::WorkerSession;

// The second the client's clock shows throughout.
constexpr int64_t kCaptureSecond = 1700000000;
constexpr const char* kLogin = "demo";
constexpr const char* kPassword = "demo";
// Destinations as the destination dialog shows them, and a folder as the server stores it.
constexpr const char* kWork = "MyFiles\\Work";
constexpr const char* kWorkAsListed = "My Files\\Work";  // as `folders` shows it
constexpr const char* kShared = "MyFiles\\Shared";       // the demo account may only view it
constexpr const char* kStoredSample = "My Files\\Work\\Sample";
constexpr const char* kBigFile = "big.bin";
// The server cuts the big file's PUT (no other body is longer than 5000 bytes) and keeps its
// first 5000 bytes as a partial copy. A PUT on a kept-alive connection that closes under it goes
// once more on a new one: that one is cut too, and the file is left as it is.
constexpr const char* kCutBigFile = "cut-put-after=5000&cut-put-count=2";
constexpr size_t kPartialDownload = 3000;

std::string BigFileBytes() { return PatternBytes(9000); }

class WireCaptureTest;

// A scenario: what prepares it (not recorded) and the command that is recorded.
struct Scenario {
    const char* name;  // the golden files' name: <name>-<transfers>.txt, or <name>.txt
    Command command;   // logs in when the command line's does
    bool upload;       // runs with one transfer and with four
    void (*prepare)(WireCaptureTest&);
    int (*run)(WireCaptureTest&, WorkerSession&, int32_t transfers);
    int status;                    // the command's exit status
    const char* counts;            // an upload's outcome, "new N, updated N, matched N, failed N"
    const char* sameAs = nullptr;  // another scenario whose golden files this one must match
};

struct CaptureRun {
    const Scenario* scenario;
    int32_t transfers;
};

// The scenario's name with its number of transfers: <name>-<transfers>, or <name>.
std::string RunName(const CaptureRun& run) {
    return std::string(run.scenario->name) +
           (run.scenario->upload ? "-" + std::to_string(run.transfers) : std::string());
}

// The scenario whose golden files hold the run's requests.
const char* GoldenScenario(const CaptureRun& run) {
    return run.scenario->sameAs ? run.scenario->sameAs : run.scenario->name;
}

std::string GoldenName(const CaptureRun& run) {
    return GoldenScenario(run) +
           (run.scenario->upload ? "-" + std::to_string(run.transfers) : std::string()) + ".txt";
}

// For gtest's messages.
void PrintTo(const CaptureRun& run, std::ostream* out) { *out << RunName(run); }

class WireCaptureTest : public ::testing::TestWithParam<CaptureRun> {
public:
    // A folder tree `leaf` in the sandbox: the big file, and below it a subfolder and a folder
    // inside that with a smaller file each. No folder holds more than one file, so that the
    // order in which the file system lists a folder cannot change the order of the requests.
    // Made once; a step may change it for the next.
    std::string LocalTree(const std::string& leaf) const {
        const std::string root = sandbox_ / ("local/" + leaf);
        if (std::filesystem::exists(root)) return root;
        WriteFileBytes(root + "/" + kBigFile, BigFileBytes());
        WriteFileBytes(root + "/sub/report.txt", PatternBytes(3000, 11));
        WriteFileBytes(root + "/sub/deeper/notes.txt", PatternBytes(4000, 17));
        return root;
    }

    // Runs `run` in a session of its own, set up as vlmupload's Main sets one up for `command`,
    // with the relays as the server address and the web host; `outcome` receives the command's
    // JSON outcome.
    int Session(Command command, const std::function<int(WorkerSession&)>& run,
                nlohmann::json* outcome = nullptr) {
        DeploymentSettings settings;
        settings.serverAddress = upload_.address();
        settings.webHost = web_.address();
        settings.serviceDomain = kDefaultServiceDomain;
        settings.proxy = "none";
        cli::Console console(console_.file(), 0, true);
        WorkerSession session(settings, console, 0, std::chrono::milliseconds(0));
        // The outcome as JSON keeps the results off standard output and tells the counts.
        session.WantJson();
        if (cli::NeedsLogin(command)) session.Worker().SetCredentials(kLogin, kPassword);
        const int status = run(session);
        if (outcome) *outcome = *session.Json();
        return status;
    }

    int Upload(WorkerSession& session, const std::string& leaf, const std::string& destination,
               int32_t transfers, std::vector<std::string> files = {}, bool dryRun = false) {
        return cli::RunUpload(session, {LocalTree(leaf), destination, std::move(files), true,
                                        sandbox_ / "results.log", dryRun, transfers, 0});
    }

    // A step that prepares a scenario: an upload of the tree Sample into My Files\Work, with one
    // transfer, that ends with `status`.
    void PrepareUpload(int status = 0) {
        EXPECT_EQ(
            Session(Command::kUpload,
                    [&](WorkerSession& session) { return Upload(session, "Sample", kWork, 1); }),
            status)
            << ConsoleText();
    }
    // The big file cut short on the server, the other files stored, one of them then changed
    // locally.
    void PrepareChanged() {
        ASSERT_TRUE(server_.SetSwitches(kCutBigFile));
        PrepareUpload(1);
        ASSERT_TRUE(server_.SetSwitches("reset"));
        ASSERT_EQ(server_.PartialCopySize(kLogin, kStoredSample, kBigFile), 5000);
        WriteFileBytes(sandbox_ / "local/Sample/sub/report.txt", PatternBytes(3000, 29));
    }

    std::string StoredBigFileId() const {
        const auto id = server_.StoredFileId(kLogin, kStoredSample, kBigFile);
        return id ? std::to_string(*id) : "(none)";
    }
    std::string DownloadTarget() const { return sandbox_ / "copy.bin"; }

    ServerProcess& Server() { return server_; }

protected:
    // The captured requests as the golden file holds them: in the order sent with one transfer,
    // sorted with more.
    std::vector<std::string> Entries(int32_t transfers) const {
        // The relays' ports are the system's choice, and the temporary folder is named afresh
        // for every run; nothing else is replaced.
        const Placeholders placeholders{{upload_.address(), "{upload host}"},
                                        {web_.address(), "{web host}"},
                                        {sandbox_.path(), "{sandbox}"}};
        const std::vector<CapturedRequest> requests = capture_.Requests();
        std::vector<std::string> rendered;
        for (const CapturedRequest& request : requests)
            rendered.push_back(RenderRequest(request, placeholders));
        if (transfers > 1) std::sort(rendered.begin(), rendered.end());
        std::vector<std::string> entries;
        for (size_t i = 0; i < rendered.size(); ++i) {
            std::string title = "== request " + std::to_string(i + 1);
            if (transfers == 1) title += " on " + requests[i].connection;
            entries.push_back(title + "\n" + rendered[i] + "\n");
        }
        return entries;
    }

    std::string ConsoleText() const { return console_.Text(); }

    const TempFolder sandbox_{"vlm-wire"};
    ServerProcess server_{{{}, {}, {"--demo"}}};
    WireCapture capture_;
    const std::map<std::string, std::string> passwords_{{kLogin, kPassword}};
    RecordingRelay upload_{"upload", server_.uploadPort(), capture_, passwords_};
    RecordingRelay web_{"web", server_.webPort(), capture_, passwords_};
    FixedClock clock_{kCaptureSecond};
    ScopedClockOverride clockOverride_{clock_};
    TempStream console_;
};

std::string Counts(const nlohmann::json& outcome) {
    if (!outcome.contains("new")) return "(no counts)";
    return "new " + outcome["new"].dump() + ", updated " + outcome["updated"].dump() +
           ", matched " + outcome["matched"].dump() + ", failed " + outcome["failed"].dump();
}

int UploadSample(WireCaptureTest& test, WorkerSession& session, int32_t transfers) {
    return test.Upload(session, "Sample", kWork, transfers);
}

const Scenario kScenarios[] = {
    // Into the chosen folder itself (the local folder has its name): every file new, the
    // subfolders created.
    {"new", Command::kUpload, true, nullptr,
     [](WireCaptureTest& test, WorkerSession& session, int32_t transfers) {
         return test.Upload(session, "Work", kWork, transfers);
     },
     0, "new 3, updated 0, matched 0, failed 0"},
    // The same, the destination typed as `folders` shows it: the same requests.
    {"new-as-listed", Command::kUpload, true, nullptr,
     [](WireCaptureTest& test, WorkerSession& session, int32_t transfers) {
         return test.Upload(session, "Work", kWorkAsListed, transfers);
     },
     0, "new 3, updated 0, matched 0, failed 0", "new"},
    // Into the folder the first upload made: every file matched.
    {"again", Command::kUpload, true, [](WireCaptureTest& test) { test.PrepareUpload(); },
     UploadSample, 0, "new 0, updated 0, matched 3, failed 0"},
    // One file changed (replaced), the big one resumed where the server's copy ends.
    {"changed", Command::kUpload, true, [](WireCaptureTest& test) { test.PrepareChanged(); },
     UploadSample, 0, "new 0, updated 2, matched 1, failed 0"},
    // Two files chosen in the file list, straight into the chosen folder; the list gives their
    // order.
    {"selected", Command::kUpload, true,
     [](WireCaptureTest& test) {
         WriteFileBytes(test.LocalTree("Sample") + "/letter.txt", PatternBytes(2000, 41));
     },
     [](WireCaptureTest& test, WorkerSession& session, int32_t transfers) {
         return test.Upload(session, "Sample", kWork, transfers, {"letter.txt", kBigFile});
     },
     0, "new 2, updated 0, matched 0, failed 0"},
    // A folder named like the local one is created in the chosen folder first.
    {"new-folder", Command::kUpload, true, nullptr, UploadSample, 0,
     "new 3, updated 0, matched 0, failed 0"},
    // A folder the account may only view: refused before anything is sent.
    {"refused-folder", Command::kUpload, true, nullptr,
     [](WireCaptureTest& test, WorkerSession& session, int32_t transfers) {
         return test.Upload(session, "Sample", kShared, transfers);
     },
     1, nullptr},
    // The presence test of every file of the "changed" state, nothing sent.
    {"dry-run", Command::kUpload, true, [](WireCaptureTest& test) { test.PrepareChanged(); },
     [](WireCaptureTest& test, WorkerSession& session, int32_t transfers) {
         return test.Upload(session, "Sample", kWork, transfers, {}, true);
     },
     0, "new 0, updated 2, matched 1, failed 0"},
    {"verify", Command::kVerify, false, nullptr,
     [](WireCaptureTest&, WorkerSession& session, int32_t) { return cli::RunVerify(session); }, 0,
     nullptr},
    {"folders", Command::kFolders, false, nullptr,
     [](WireCaptureTest&, WorkerSession& session, int32_t) { return cli::RunFolders(session); }, 0,
     nullptr},
    {"files", Command::kFiles, false, [](WireCaptureTest& test) { test.PrepareUpload(); },
     [](WireCaptureTest&, WorkerSession& session, int32_t) {
         return cli::RunFiles(session, "MyFiles\\Work\\Sample");
     },
     0, nullptr},
    {"download-by-id", Command::kDownload, false,
     [](WireCaptureTest& test) { test.PrepareUpload(); },
     [](WireCaptureTest& test, WorkerSession& session, int32_t) {
         return cli::RunDownload(session, test.StoredBigFileId(), test.DownloadTarget());
     },
     0, nullptr},
    {"download-by-path", Command::kDownload, false,
     [](WireCaptureTest& test) { test.PrepareUpload(); },
     [](WireCaptureTest& test, WorkerSession& session, int32_t) {
         return cli::RunDownload(session, "MyFiles\\Work\\Sample\\big.bin", test.DownloadTarget());
     },
     0, nullptr},
    // A download cut short earlier left its hidden partial copy beside the target.
    {"download-resumed", Command::kDownload, false,
     [](WireCaptureTest& test) {
         test.PrepareUpload();
         const std::filesystem::path target(test.DownloadTarget());
         WriteFileBytes(target.parent_path() / ("." + target.filename().string() + "." +
                                                test.StoredBigFileId() + ".vlmpart"),
                        BigFileBytes().substr(0, kPartialDownload));
     },
     [](WireCaptureTest& test, WorkerSession& session, int32_t) {
         return cli::RunDownload(session, test.StoredBigFileId(), test.DownloadTarget());
     },
     0, nullptr},
    {"version", Command::kVersion, false,
     [](WireCaptureTest& test) {
         test.Server().PutWebFile("version.txt", "1.0.2 A newer release is out.\r\n");
     },
     [](WireCaptureTest&, WorkerSession& session, int32_t) { return cli::RunVersion(session); }, 0,
     nullptr},
    {"help-file", Command::kHelpFile, false,
     [](WireCaptureTest& test) {
         test.Server().PutWebFile("vellumhelp-1.0.1.chm", PatternBytes(5000, 53));
     },
     [](WireCaptureTest& test, WorkerSession& session, int32_t) {
         return cli::RunHelpFile(session, test.DownloadTarget());
     },
     0, nullptr},
};

std::vector<CaptureRun> AllRuns() {
    std::vector<CaptureRun> runs;
    for (const Scenario& scenario : kScenarios) {
        runs.push_back({&scenario, 1});
        if (scenario.upload) runs.push_back({&scenario, 4});
    }
    return runs;
}

std::string GoldenComment(const CaptureRun& run) {
    const std::string how =
        run.transfers == 1
            ? "in the order sent, each with the connection it went on (numbered per relay)"
            : "with " + std::to_string(run.transfers) + " transfers, sorted";
    return "The requests of the scenario \"" + std::string(GoldenScenario(run)) + "\", " + how +
           ".\nWritten by wire_capture_tests (tests/wire/wire_capture_test.cpp) with "
           "VLM_WIRE_CAPTURE_UPDATE=1.";
}

TEST_P(WireCaptureTest, RequestsMatchTheGoldenFile) {
    const CaptureRun run = GetParam();
    const Scenario& scenario = *run.scenario;
    if (scenario.prepare) {
        scenario.prepare(*this);
        if (HasFatalFailure()) return;
    }

    capture_.SetRecording(true);
    nlohmann::json outcome;
    const int status = Session(
        scenario.command,
        [&](WorkerSession& session) { return scenario.run(*this, session, run.transfers); },
        &outcome);
    capture_.SetRecording(false);
    ASSERT_EQ(status, scenario.status) << ConsoleText();
    if (scenario.counts) {
        EXPECT_EQ(Counts(outcome), scenario.counts) << ConsoleText();
    }

    const std::vector<std::string> entries = Entries(run.transfers);
    const std::filesystem::path golden =
        std::filesystem::path(VLM_WIRE_GOLDEN_DIR) / GoldenName(run);
    const char* update = std::getenv("VLM_WIRE_CAPTURE_UPDATE");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        WriteFileBytes(golden, GoldenText(GoldenComment(run), entries));
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(golden))
        << golden << " is missing: VLM_WIRE_CAPTURE_UPDATE=1 writes it";
    const std::vector<std::string> expected = GoldenEntries(ReadFileBytes(golden));
    const std::string difference = FirstDifference(expected, entries);
    if (!difference.empty()) {
        ADD_FAILURE() << "the requests differ from " << golden.string() << " (" << expected.size()
                      << " expected, " << entries.size() << " captured): " << difference;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WireCaptureTest, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<CaptureRun>& info) {
                             std::string name = RunName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace vlm::test
