#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fs_path.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "support/scripted_prompter.h"
#include "support/server_process.h"
#include "support/temp_stream.h"
#include "worker/transfer_worker.h"

namespace vlm::test {

// Changes the settings the worker's next command takes.
inline void ChangeSettings(CTransferWorker& worker,
                           const std::function<void(DeploymentSettings&)>& change) {
    DeploymentSettings settings = worker.Settings();
    change(settings);
    worker.SetSettings(settings);
}

inline constexpr const char* kUploadAccount = "alice";
inline constexpr const char* kUploadPassword = "secret";
inline constexpr const char* kUploadDest = "My Files\\Work";

// The worker's outcome counters of the last command, and the files that could not be uploaded.
struct UploadCounts {
    int32_t fresh = 0, updated = 0, matched = 0, failed = 0;
    bool operator==(const UploadCounts&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const UploadCounts& c) {
        return os << "new " << c.fresh << ", updated " << c.updated << ", matched " << c.matched
                  << ", failed " << c.failed;
    }
};

// The worker thread against a real vlm-server (account alice with "My Files" and
// "My Files\Work"), driven through posts and polls exactly as the dialogs drive it, with a
// temporary local folder, a scripted prompter and a results log in a temporary file.
class WorkerUploadFixture : public ::testing::Test {
protected:
    explicit WorkerUploadFixture(std::vector<std::string> serverArgs = {});
    ~WorkerUploadFixture() override;

    // Posts a command the way a dialog does and polls until it has ended; a command still busy
    // after a limit only a hang reaches fails the test.
    int32_t Run(bool (CTransferWorker::*post)());
    // The same for a command posted already.
    int32_t WaitForEnd();
    // One upload of `folder` (or the named files of it) into `dest`, as the flow sets it up.
    int32_t Upload(const std::filesystem::path& folder, std::vector<std::string> files = {},
                   bool subfolders = true, const char* dest = kUploadDest);
    void Prepare(const std::filesystem::path& folder, std::vector<std::string> files,
                 bool subfolders = true, const char* dest = kUploadDest);

    UploadCounts Got() const;
    std::string Status() const;
    std::string ResultsLog() const { return resultsLog_.Text(); }
    std::optional<std::string> Stored(const std::string& folder, const std::string& name) const;

    ServerProcess server_;
    ScriptedPrompter prompter_;
    CTransferWorker worker_;
    TempFolder localFolder_{"vlm-e2e"};
    const std::filesystem::path local_{FsPath(localFolder_.path())};
    TempStream resultsLog_;
};

}  // namespace vlm::test
