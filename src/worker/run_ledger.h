#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/exchange_status.h"

namespace vlm {

class Connection;
class Prompter;

// Outcome codes of a command, as the front ends poll them.
enum TransferResult : int32_t {
    RESULT_IDLE = 0,
    RESULT_BUSY = 1,
    RESULT_SUCCEEDED = 2,
    RESULT_FAILED = 3,
};

// The outcome of a file report for a link to a folder or an entry that is not a regular file:
// not uploaded by design, not counted as failed.
inline constexpr char kPassedOverOutcome[] = "passed over";

// One file of an upload worth telling a script about: one that could not be uploaded, with the
// reason, or, in a dry run, what the upload would do with it.
struct FileReport {
    std::string path;     // the local file (or folder)
    std::string outcome;  // "failed", or a dry run's "new", "update", "resume at N bytes",
                          // "matched", "refused for quota"
    std::string reason;   // why it failed, as the results log says it
    std::string brief;    // in a few words without the name: "not uploaded: it is 2 GB or
                          // larger", "not followed: a link to a folder"
};

// A file of an upload being checked or sent.
struct FileInFlight {
    int32_t id = 0;  // the run's count of file starts when it started: the later, the higher
    std::string name;
    int32_t number = 0;         // its number within its folder (or the selected files), from 1
    int32_t ofFiles = 0;        // the files of its folder
    int32_t progressTotal = 0;  // blocks of its transfer
    int32_t progressDone = 0;
};

// All that the front ends show of a command under way, as one value: the commands change it
// only through RunLedger::Update, the front ends read a copy with CTransferWorker::Snapshot.
// The exchanges report into its ExchangeStatus part.
struct TransferStatus : ExchangeStatus {
    int32_t result = RESULT_IDLE;  // the command's outcome so far
    int32_t filesFailed = 0;       // files that could not be uploaded
    // `filesProcessed` of `filesInFolder`: the number of the file started last within its
    // folder, and that folder's count of files; while no file is under way, the folder walked.
    int32_t filesInFolder = 0;
    int32_t foldersProcessed = 0;  // local folders whose files the upload has counted
    // The file the per-file progress follows: the one longest in flight, from its start to its
    // end; the last one while none is. `progressTotal` and `progressDone` are its own.
    std::optional<std::string> currentFileName;
    int32_t followedFile = 0;  // its id
    int32_t filesStarted = 0;  // starts of files in the run: the id of the file started last
    // The local folder of the file started last; while none is under way, the folder walked;
    // none outside a walk.
    std::optional<std::string> folderInProgress;
    // The local folder to show: the one being walked, else that of the upload posted last, else
    // the one chosen for the next (filled in by CTransferWorker::Snapshot).
    std::optional<std::string> localFolder;
    // The whole upload: counted before anything is sent (`counting` meanwhile), then advanced
    // by digesting and sending; every file considered ends with its whole size counted.
    bool counting = false;
    int32_t runFiles = 0;
    int64_t runBytes = 0;
    int32_t runFilesDone = 0;
    int64_t runBytesDone = 0;
    std::vector<FileInFlight> filesInFlight;  // in start order
    // The followed file while it is in flight.
    const FileInFlight* Followed() const;
    int32_t transfersRunning = 0;  // the transfers of an upload with several
    int64_t speedLimit = 0;        // bytes per second the upload keeps to, 0 for none (by Snapshot)
};

// The quota figures the server's replies carried.
struct QuotaFigures {
    int64_t limit = 0;
    int64_t used = 0;
};

// What a running command reports into, shared by its connections on their threads: the status,
// the quota and the bytes held against it, the file reports, the results log, the connections a
// cancel must break, the cancel itself and the front end that answers questions.
//
// The status, quota and reports are guarded by one lock, held only for short copies and single
// updates, never across a socket call.
class RunLedger {
public:
    RunLedger() = default;
    RunLedger(const RunLedger&) = delete;
    RunLedger& operator=(const RunLedger&) = delete;

    // ---- the status ----
    TransferStatus Snapshot() const;
    // Applies `change` to the status; the limits on its texts hold afterwards whatever it did.
    template <typename Change>
    void Update(Change&& change) {
        std::lock_guard<std::mutex> guard(lock_);
        change(status_);
        Settle();
    }
    void SetStatusText(std::string_view text);

    // ---- the files in flight ----
    // A file of an upload begins: the file `name` of `folder`, number `number` of its `ofFiles`.
    // The status counts within its folder from now on. Returns the file's id.
    int32_t BeginFile(const std::string& folder, const std::string& name, int32_t number,
                      int32_t ofFiles);
    // Applies `change` to the status as the file `id` sees it: with its own progress in place
    // of the followed file's. A file no longer (or never) in flight changes the status as
    // Update does.
    template <typename Change>
    void UpdateFile(int32_t id, Change&& change) {
        std::lock_guard<std::mutex> guard(lock_);
        FileInFlight* file = InFlight(id);
        if (file) {
            status_.progressTotal = file->progressTotal;
            status_.progressDone = file->progressDone;
        }
        change(status_);
        if (file) {
            file->progressTotal = status_.progressTotal;
            file->progressDone = status_.progressDone;
        }
        Settle();
    }
    // The file `id` has ended; `change` counts how, in the same step.
    template <typename Change>
    void EndFile(int32_t id, Change&& change) {
        std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(status_.filesInFlight,
                      [id](const FileInFlight& file) { return file.id == id; });
        change(status_);
        Settle();
    }

    // ---- the quota: replies of several transfers may come at once ----
    // The figures of a reply (no `used`: it left the figure as it was); `releasing` bytes
    // reserved for the file it answered are let go.
    void SetQuota(int64_t limit, std::optional<int64_t> used, int64_t releasing = 0);
    // Whether `bytes` more fit beside what is stored and what is being sent; when they do, they
    // are reserved until released.
    bool ReserveQuota(int64_t bytes);
    void ReleaseQuota(int64_t bytes);
    // Counts reserved bytes as stored (a dry run's file, as if sent).
    void CommitQuota(int64_t bytes);
    QuotaFigures Quota() const;

    // ---- the file reports and the results log ----
    void AddFileReport(FileReport report);
    std::vector<FileReport> FileReports() const;
    // The file (or folder) at `path` could not be uploaded (or, with the `outcome` "passed
    // over", is not uploaded by design): `line` goes to the results log, and a file report with
    // `brief` (the line when empty).
    void RecordFileFailure(const std::string& line, const std::string& path,
                           const std::string& brief, const std::string& outcome = "failed");
    // The results log the upload writes to; not owned, none when null.
    void SetResultsLog(std::FILE* stream) { resultsLog_ = stream; }
    // Writes one whole line (the caller supplies the line end) to the results log and flushes
    // it. Several threads write the log; a single write per line keeps lines whole. False when
    // there is no log or the write failed.
    bool WriteResultsLog(std::string_view line);

    // ---- cancel ----
    // Stops what runs at its next check, and breaks any wait on a connection at once.
    void Cancel();
    // Stops what runs at its next check only: a wait under way runs to its end.
    void StopAtNextCheck() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    // The flag a long step checks as it goes (a digest, a paced send).
    const std::atomic<bool>& CancelFlag() const { return cancelled_; }

    // The command's open connections, so that a cancel can break a wait on a silent server.
    void AttachConnection(const Connection* connection);
    void DetachConnection(const Connection* connection);

    // ---- the front end's questions ----
    // The front end that answers questions and shows messages; none (null) answers every
    // question No. May be installed or changed while a command runs.
    void SetFrontEnd(Prompter* prompter) { frontEnd_ = prompter; }
    Prompter* FrontEnd() const { return frontEnd_; }

    // A new command starts: a cancel belongs to the command it was asked for.
    void BeginCommand() { cancelled_ = false; }
    // Clears what a finished upload left: its reports, its results log, bytes held, a cancel,
    // and the status but for the name of the last file and the per-folder counters.
    void Reset();

private:
    FileInFlight* InFlight(int32_t id);
    // What holds after every change: the per-file progress is the followed file's, and the
    // texts keep within their limits.
    void Settle();
    void InterruptConnections();

    mutable std::mutex lock_;
    TransferStatus status_;
    QuotaFigures quota_;
    int64_t quotaInFlight_ = 0;  // bytes of files being sent
    std::vector<FileReport> fileReports_;
    std::FILE* resultsLog_ = nullptr;
    std::atomic<bool> cancelled_{false};
    std::atomic<Prompter*> frontEnd_{nullptr};
    std::mutex connectionMutex_;
    std::vector<const Connection*> connections_;
};

}  // namespace vlm
