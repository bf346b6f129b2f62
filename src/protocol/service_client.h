#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/connection.h"
#include "platform/tcp_socket.h"
#include "protocol/md5.h"

namespace vlm {

class CTransferWorker;
class FileContent;
class Prompter;
class ReplacementFile;
class TransferLanes;
struct FileRecord;

// One file for the upload to take: where it is, where it goes, and whether the server must be
// asked about it first.
struct FileJob {
    std::string localFolder;
    std::optional<std::string> destFolderId;
    std::string name;
    bool askServer = true;
};

inline constexpr std::string_view kServerScript = "rereza2.dll";
inline constexpr std::string_view kPromptCaption = "Vellumor Upload";
// Longest reply header kept; a longer one is cut there and the rest stays unread.
inline constexpr size_t kMaxReplyHeader = 4095;
// The unit of sending, of progress and of the cancel check in an upload.
inline constexpr int32_t UPLOAD_BLOCK_SIZE = 2048;
// Largest reply body taken into memory; a query reply is a folder list at most.
inline constexpr size_t kMaxReplyBody = 4 * 1024 * 1024;
// Sizes and offsets travel as signed 32-bit numbers: larger files cannot be uploaded.
inline constexpr int64_t kMaxUploadFileSize = INT32_MAX;
// Files in a row that lost their connection before the upload gives the server up for gone.
inline constexpr int kLostConnectionsBeforeStop = 3;

// A protocol client: the open connection to the service, the shared record every exchange reads
// its parameters from and leaves its status in, the record of the file it is about, and the flag
// word. Only one thread uses a client: the worker thread its own, each transfer of an upload
// that sends several files at once one of its own.
//
// Every operation returns false when it failed; what went wrong is in the worker's statusText
// (and, for a file, a results-log line naming it).
class CServiceClient {
public:
    static constexpr uint32_t FLAG_CONNECTED = 1;
    // The connection must be closed once the current exchange is over.
    static constexpr uint32_t FLAG_CLOSE = 4;

    // A client for the worker's own commands, on the worker's file record.
    explicit CServiceClient(CTransferWorker& worker);
    // A client of one transfer, on a file record of its own; its questions go to `prompter`.
    CServiceClient(CTransferWorker& worker, FileRecord& file, Prompter& prompter);
    ~CServiceClient() { Disconnect(); }
    CServiceClient(const CServiceClient&) = delete;
    CServiceClient& operator=(const CServiceClient&) = delete;

    // ---- connection ----

    // Makes sure a connection is open, to "[https://|http://]host[:port]" when a new one is
    // needed. A failed connect asks the user whether to retry, for as long as the answer is Yes;
    // an encrypted connection the peer's certificate or handshake refused is not retried.
    bool Connect(const std::string& host);
    // Closes the connection and clears FLAG_CONNECTED and FLAG_CLOSE; false when there was none.
    bool Disconnect();

    // ---- request framing ----

    // The two authentication lines for a new request token. False (and `out` empty) when the
    // login id is too long for the credential text.
    static bool BuildAuthHeaders(std::string_view loginId, std::string_view password,
                                 std::string& out);
    // The start of every request to the server script: request line, Host, the authentication
    // lines and the user agent. The exchange appends its own lines and the empty line.
    bool ComposeRequestHead(std::string_view method, std::string_view query, std::string& head);
    bool SendAll(const void* data, size_t length);
    // Reads one reply header (ending at the empty line, or cut at kMaxReplyHeader bytes); the
    // connection then stands at the first body byte. With `skipInterim`, "HTTP/1.1 100" headers
    // are read and dropped. A failed receive sets FLAG_CLOSE, and so does a cut header, since
    // the connection then no longer stands at a reply boundary.
    bool ReadReplyHeader(std::string& header, bool skipInterim);
    // "Connection: close", the conclusion and the quota figures.
    void ScanReplyHeader(std::string_view header);
    // Replaces responseBody with the body the header announces (none without Content-Length).
    // A malformed length, a body above `maxLength` or a body cut short fails and sets
    // FLAG_CLOSE, since the connection no longer stands at a reply boundary.
    bool ReadReplyBody(std::string_view header, size_t maxLength);

    // ---- already-uploaded test and upload ----

    // Asks whether the destination folder holds currentFileName (fileSize bytes, `digest`) of
    // the file record.
    bool TestAlreadyUploaded();
    // Sends fileSize bytes of `content` as new, replacing or resumed, as the presence test left
    // serverFileSize and serverFileId: a partial copy (0 < serverFileSize <= fileSize) is
    // completed when its digest agrees with the file's first part, else sent again from 0.
    bool PutFile(const FileContent& content);
    // Checks the server's partial copy against `content` and writes the restart line; sets
    // serverFileSize to 0 when it does not match. False only when `content` cannot be read.
    bool BuildRestartHeader(const FileContent& content, std::string& out);
    // The restart line of a download over a local partial copy of serverFileSize bytes;
    // `matches` says whether that copy's digest equals `digest`.
    bool BuildRestart2Header(const FileContent& content, std::string& out, bool& matches);
    bool BuildReplaceHeader(std::string& out);
    // False (with a status and a results-log line naming currentFileName) for a file too large
    // to upload.
    bool CheckUploadSize(int64_t size);

    // ---- queries ----

    // GET of a command word with the folder lines (and the log text while one is set). False
    // when no usable reply was read, also when its body was cut short (no body is kept then).
    bool RunQuery(std::string_view command);
    // HEAD of a command word that describes the stored file serverFileId; fills digest,
    // serverFileSize, serverFileId and currentFileName from the answer. False when receiving
    // failed or the description is malformed.
    bool RunInfoQuery(std::string_view command);
    // The worker's commands; each connects first when needed. The server's verdict is left in
    // conclusionText; an exchange that brought no usable reply fails the command with its status.
    bool VerifyLogin();
    bool GetFolderList();
    bool GetFolderFileList();
    bool GetFileInfo();
    bool WriteLog();
    // Creates folderName inside destFolderId; its id goes to createdFolderId.
    bool CreateFolder();
    // Files the server holds in the destination folder; resets the per-folder counters.
    bool GetFolderFileCount();

    // ---- upload procedure ----

    // The upload command: creates the destination folder when one was asked for, then uploads
    // the selected files or walks the local folder. False when the upload could not run, was
    // stopped, or any file could not be uploaded.
    bool RunUpload();
    // Walks localFolder itself (no argument), or creates the matching server folder for a
    // subfolder of it and walks that. False when the whole upload must stop. With several
    // transfers the files are handed to them; they may still be under way on return.
    bool UploadFolder(const std::optional<std::string>& subfolder);
    // Subfolders first, then the folder's own files.
    bool WalkFolder();
    bool UploadSelectedFiles();
    // One file: skipped when stored unchanged, else sent new, replacing or resumed. A file that
    // fails is counted and logged and the walk goes on; false only when the whole upload must
    // stop (a cancel, or a server that is plainly gone).
    bool UploadFile(const FileJob& job);
    // A file of localFolder, to destFolderId: uploaded here, or handed to a free transfer when
    // several run. False when the whole upload must stop.
    bool TakeFile(const std::string& fileName);
    // Whether the upload stopped early, and the status that says why.
    const std::string& StopReason() const { return stopReason_; }
    // Whether a file of the run could not be uploaded.
    bool AnyFileFailed() const { return uploadFailed_; }

    // ---- downloads ----

    // The stored file serverFileId (described by GetFileInfo: its size in serverFileSize, its
    // digest) to downloadPath, all or nothing: it grows in a hidden partial copy beside the
    // target and replaces the target only when it came from a 200 reply of the announced length
    // and gives the digest. A cut download is resumed from that partial copy next time; a file
    // already at the target is left alone when it is the stored file and is never continued.
    bool DownloadFile();
    // The web host's version file into versionMajor/Minor/Build and versionNote: a quick look,
    // over within one short budget whatever the host does, that reads only what it keeps.
    bool GetVersionFile();
    // The web host's help file to helpFilePath, replaced only once it arrived complete.
    bool GetHelpFile();
    // The worker's commands around the two web-host downloads; the outcome is judged by the
    // file on disk or the version fields.
    bool FetchHelpFile();
    bool FetchVersionFile();

    // Sends one request and reads its reply header through `sendAndReadHeader`. A connection
    // kept open since an earlier exchange may have been closed by the server meanwhile (HTTP
    // allows it at any time): it is checked first, and when it ends before the first byte of
    // the reply the request goes once more on a new connection. A new connection that fails has
    // really failed.
    bool RoundTrip(const std::function<bool()>& sendAndReadHeader);
    // One request to the server script and its reply header in `reply`: the request head for
    // `method` and `query`, then `lines` and the empty line, sent through RoundTrip. Without
    // `afterHead` a failed send shows up as a failed receive; with it, it runs once the head is
    // out (to send a body, or to say that the answer is awaited) and interim replies are skipped.
    bool Exchange(std::string_view method, std::string_view query, const std::string& lines,
                  std::string& reply, const std::function<bool()>& afterHead = {});

    std::unique_ptr<Connection> m_pSocket;
    CTransferWorker* m_pWorker;
    uint32_t m_dwFlags = 0;

private:
    // How the last exchange's connection failed, if it did.
    enum class Transport { kWorking, kTimedOut, kClosed };
    // The server's answer to the presence test of the current file.
    enum class PresenceAnswer { kNone, kStored, kAbsent, kReplace, kPartial };

    // Connect with the retry question only when `askRetry`, and `timeout` for every wait.
    bool OpenConnection(const std::string& host, std::chrono::milliseconds timeout, bool askRetry);
    // A new connection to the host of the last one.
    bool Reconnect();
    // After a failed exchange: a connection that closed under it says so in the status, as lost
    // or as an incomplete reply (a time-out has said so already).
    void ExplainLostConnection();
    Prompter& ActivePrompter() const;
    void SetStatus(std::string_view text);
    // `literal` followed by the service's domain name.
    void SetDomainStatus(std::string_view literal);
    // Status, results-log line and file report for the current file (or `path`); always false.
    bool FailFile(const std::string& text, std::optional<std::string> path = std::nullopt);
    // A read of the current file failed with `error`; a cancel is no failure to report.
    bool FailRead(int error);
    // The current file's presence test or upload failed: its status and results-log line. False
    // when so many files in a row lost their connection that the upload must stop.
    bool FileExchangeFailed(const std::string& fileName);
    // A subfolder whose name no request can carry: skipped with a status and log line, its
    // files counted as failed.
    void SkipUnsendableFolder(const std::string& name);
    // The run cannot go on (no connection, or a cancel): a status that says so; always false.
    bool StopUpload(std::string_view reason);
    // Makes destFolderId the server folder `name` inside parentFolderId: created, or in a dry
    // run looked up (none when the server does not have it yet). False when creation failed.
    bool EnterServerFolder(const std::string& name);
    // In a dry run: what the upload would do with the current file, counted and reported. False
    // when the file cannot be read.
    bool DecideDryRun(const FileContent& content, const std::string& fileName);
    void ReportDryRun(const std::string& fileName, std::string outcome);
    // The current file counts as new, or as updated when it replaced or completed a stored copy.
    void CountUploaded();
    // Whether the server may hold a file of the folder being walked under its name, so that it
    // must be asked first: always for chosen files; not once every file it holds in the folder
    // has been matched or updated.
    bool ServerMayHoldIt() const;
    // Whether the presence test left a partial copy that the current file could complete: it
    // is then resumed where the copy ends (if its start matches) rather than sent as new.
    bool HoldsPartToResume() const;
    // Counts the files and bytes the upload will consider, the status saying so meanwhile.
    void CountRun();
    // UrlEscape of currentFileName into `query`, refusing a name too long to escape.
    bool EscapeFileName(std::string& query);
    // Up to `length` bytes from the connection; reports a time-out in the status.
    ssize_t Receive(void* data, size_t length);
    // The last send or receive failed because the peer did not answer in time.
    bool TimedOut() const;
    bool ReadOneHeader(std::string& header);
    void ScanClose(std::string_view header);
    void ScanConclusion(std::string_view header);
    void ScanQuota(std::string_view header);
    bool EnsureConnected();
    // The pattern of the worker's query commands: connect, status, the exchange (whose verdict
    // stays in conclusionText), status.
    bool QueryCommand(const std::string& before, std::string_view command, bool headOnly,
                      const std::string& after);
    std::string WithDomain(std::string_view literal) const;
    // Both web-host commands: a fresh connection, the download, and a final status that does
    // not judge it (the file on disk or the version fields do).
    bool FetchWebFile(bool (CServiceClient::*download)());
    // The folder-id line (with "NO" for no folder) and, when set, the folder-name line.
    std::string FolderHeaderLines() const;
    // The Content-Length of a reply: nothing without one; false (FLAG_CLOSE and a status) for a
    // malformed value or one beyond the protocol's 32-bit sizes.
    bool ReadBodyLength(std::string_view reply, std::optional<int64_t>& length);
    enum class BodyCopy { kComplete, kCut, kWriteFailed };
    // Appends `length` body bytes to `file` in 1024-byte blocks with a progress step per whole
    // block (and for the last partial one with `countPartialBlock`); a failed write leaves its
    // errno in `writeError`.
    BodyCopy CopyBodyToFile(ReplacementFile& file, int64_t length, bool countPartialBlock,
                            int& writeError);
    // The download of DownloadFile once the target was found to need it, into `partial`.
    bool DownloadInto(ReplacementFile& partial, const std::string& path, int64_t storedSize);
    // Why a download's reply header cannot bring the stored file's bytes, when the partial copy
    // holds `held` bytes and `rest` are missing; empty when it can.
    std::string DownloadReplyProblem(std::string_view reply, int64_t held, int64_t rest);
    // The status and results-log line of a download that failed for `problem`.
    std::string DownloadFailure(std::string_view problem) const;
    void AddProgressSteps(int32_t steps);
    // Adds `blocks` to progressDone and moves the current file's share of the run's bytes up
    // to `share` (never back), in one step.
    void AdvanceProgress(int32_t blocks, int64_t share);
    // The current file's share of the run's bytes once `sent` bytes of it are out: half of it
    // belongs to the digest when one was taken.
    int64_t SendShare(int64_t sent) const;
    // fileSize and progressTotal for a transfer of `bytes`, then `status`.
    void StartProgress(int64_t bytes, std::string_view status);
    // Connects to the web host with `timeout` for every wait, asking whether to retry a failed
    // connect only when `askRetry`.
    bool ConnectWebHost(std::chrono::milliseconds timeout, bool askRetry);
    // Asks the web host for /uploadmanager/`fileName`; true for a 200 reply. The callers
    // disconnect afterwards, whatever came.
    bool RequestWebFile(std::string_view fileName, std::string& reply);
    // The request and the body of GetVersionFile and GetHelpFile on the open connection.
    bool ReadVersionFile();
    bool ReadHelpFile();
    // The blocks of an upload body from `offset`. False when PutFile must end with false;
    // true when the reply is to be read (also after a full block could not be sent).
    bool SendBody(const FileContent& content, int64_t offset);

    // A file of the running upload could not be uploaded; the upload ends failed, after the
    // rest of the tree was walked.
    bool uploadFailed_ = false;

    std::string connectedHost_;
    // Exchanges begun on the open connection; from the second on it is a kept-alive one.
    int exchangesOnConnection_ = 0;
    bool replyArrived_ = false;  // a byte of reply came during the current exchange
    Transport transport_ = Transport::kWorking;
    PresenceAnswer presenceAnswer_ = PresenceAnswer::kNone;
    // The digest of the whole current file, kept when `digest` takes the server's.
    std::optional<Md5Digest> localDigest_;
    FileRecord& file_;
    Prompter* prompter_ = nullptr;  // null: the worker's
    TransferLanes* lanes_ = nullptr;  // the transfers of the running upload, when several
    friend class FileInProgress;
    std::string stopReason_;
    // The bytes of the current file counted into the run's progress, and whether it was
    // digested; the bytes of the quota reserved for it until its reply says what is stored.
    int64_t fileShareCounted_ = 0;
    bool fileDigested_ = false;
    int64_t quotaReserved_ = 0;

    // Why the last encrypted connection was refused (empty when it was not): the upload's stop
    // reason and its results-log line.
    std::string tlsRefusal_;
};

}  // namespace vlm
