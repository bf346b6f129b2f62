/*
 * Keeps a command's shared run state behind lock_. Every status change ends in Settle, which trims
 * the status text and copies the oldest file in flight into the followed-file fields. Quota
 * reservations hold the bytes being sent against the server's limit and used figures. The
 * connections have a mutex of their own, so a cancel can interrupt them without waiting on status
 * updates.
 */
#include "worker/run_ledger.h"

#include <algorithm>
#include <cstdint>

#include "platform/net/connection.h"
#include "platform/stream_write.h"

namespace vlm {

namespace {

// The file `id` among `files`; null when it is not there.
template <typename Files>
auto FindFile(Files& files, int32_t id) -> decltype(&files.front()) {
    // A template so that one search gives a const pointer for TransferStatus::Followed and a
    // mutable one for RunLedger::InFlight.
    const auto found = std::find_if(files.begin(), files.end(),
                                    [id](const FileInFlight& file) { return file.id == id; });
    return found == files.end() ? nullptr : &*found;
}

}  // namespace

const FileInFlight* TransferStatus::Followed() const {
    return FindFile(filesInFlight, followedFile);
}

TransferStatus RunLedger::Snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return status_;
}

void RunLedger::Settle() {
    // Callers hold lock_. BeginFile appends and EndFile erases, so the front is the earliest file
    // still in flight; with none in flight the followed fields keep the last file's values.
    if (status_.statusText.size() > kMaxStatusText) status_.statusText.resize(kMaxStatusText);
    if (status_.filesInFlight.empty()) return;
    const FileInFlight& followed = status_.filesInFlight.front();
    status_.followedFile = followed.id;
    status_.currentFileName = followed.name;
    status_.progressTotal = followed.progressTotal;
    status_.progressDone = followed.progressDone;
}

FileInFlight* RunLedger::InFlight(int32_t id) { return FindFile(status_.filesInFlight, id); }

int32_t RunLedger::BeginFile(const std::string& folder, const std::string& name, int32_t number,
                             int32_t ofFiles) {
    std::lock_guard<std::mutex> guard(lock_);
    // Ids rise with each start in the run: the third file begun gets id 3. Reset sets the count
    // back to 0.
    const int32_t id = ++status_.filesStarted;
    status_.filesInFlight.push_back({.id = id, .name = name, .number = number, .ofFiles = ofFiles});
    status_.filesProcessed = number;
    status_.filesInFolder = ofFiles;
    status_.folderInProgress = folder;
    Settle();
    return id;
}

void RunLedger::SetStatusText(std::string_view text) {
    Update([text](TransferStatus& status) { status.statusText.assign(text); });
}

void RunLedger::SetQuota(int64_t limit, std::optional<int64_t> used, int64_t releasing) {
    std::lock_guard<std::mutex> guard(lock_);
    quota_.limit = limit;
    if (used) quota_.used = *used;
    // The file's reservation ends here, whether or not the reply carried a used figure.
    quotaInFlight_ -= releasing;
}

bool RunLedger::ReserveQuota(int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    // The figures come from the server: negative ones count as 0. Both are then at least 0, so
    // the room cannot overflow, and the bytes in flight are compared with what is left of it
    // rather than subtracted from a room that may be hugely negative.
    const int64_t room = std::max<int64_t>(quota_.limit, 0) - std::max<int64_t>(quota_.used, 0);
    // With limit 100 and used 60, room is 40; with 30 already in flight a request for 15 fails,
    // since 30 > 40 - 15 = 25.
    if (bytes < 0 || bytes > room || quotaInFlight_ > room - bytes) return false;
    quotaInFlight_ += bytes;
    return true;
}

void RunLedger::CommitQuota(int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    quotaInFlight_ -= bytes;
    // A server's figure near the top of the range stays there instead of wrapping round.
    quota_.used = quota_.used > INT64_MAX - bytes ? INT64_MAX : quota_.used + bytes;
}

void RunLedger::ReleaseQuota(int64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    quotaInFlight_ -= bytes;
}

QuotaFigures RunLedger::Quota() const {
    std::lock_guard<std::mutex> guard(lock_);
    return quota_;
}

void RunLedger::AddFileReport(FileReport report) {
    std::lock_guard<std::mutex> guard(lock_);
    fileReports_.push_back(std::move(report));
}

std::vector<FileReport> RunLedger::FileReports() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fileReports_;
}

void RunLedger::RecordFileFailure(const std::string& line, const std::string& path,
                                  const std::string& brief, const std::string& outcome) {
    WriteResultsLog(line);
    // Drops trailing newlines: "x failed\n" gives "x failed", and a line of newlines only gives an
    // empty reason.
    const std::string reason = line.substr(0, line.find_last_not_of('\n') + 1);
    AddFileReport({path, outcome, reason, brief.empty() ? reason : brief});
}

bool RunLedger::WriteResultsLog(std::string_view line) { return WriteAndFlush(resultsLog_, line); }

void RunLedger::Cancel() {
    // The flag is set first, so a thread woken from a broken wait sees the cancel at its check.
    StopAtNextCheck();
    InterruptConnections();
}

void RunLedger::AttachConnection(const Connection* connection) {
    std::lock_guard<std::mutex> guard(connectionMutex_);
    connections_.push_back(connection);
}

void RunLedger::DetachConnection(const Connection* connection) {
    std::lock_guard<std::mutex> guard(connectionMutex_);
    std::erase(connections_, connection);
}

void RunLedger::InterruptConnections() {
    std::lock_guard<std::mutex> guard(connectionMutex_);
    // Runs under connectionMutex_, so no connection is detached while it is being interrupted.
    for (const Connection* connection : connections_) connection->Interrupt();
}

void RunLedger::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    fileReports_.clear();
    TransferStatus cleared;
    // Moving the name out is harmless, since status_ is replaced right after.
    cleared.currentFileName = std::move(status_.currentFileName);
    cleared.folderUpdatedCount = status_.folderUpdatedCount;
    cleared.folderMatchedCount = status_.folderMatchedCount;
    status_ = std::move(cleared);
    quotaInFlight_ = 0;
    resultsLog_ = nullptr;
    cancelled_ = false;
}

}  // namespace vlm
