#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/deployment_settings.h"
#include "platform/net/connection.h"
#include "platform/net/tcp_socket.h"
#include "platform/proxy_settings.h"
#include "protocol/file_record.h"
#include "protocol/md5.h"
#include "protocol/send_pacer.h"
#include "protocol/server_folder.h"
#include "protocol/session.h"
#include "protocol/status_sink.h"

namespace vlm {

class ConnectionObserver;
class FileContent;
struct OpenedConnection;
class Prompter;
class ReplacementFile;

// What a client takes from the program around it: the session of the command it serves (which
// stays as it is while the command runs), where it reports, whom it asks, the cancel and the
// speed limit.
struct ClientContext {
    const Session& session;
    // Set from another thread to stop what runs at its next check.
    const std::atomic<bool>& cancelled;
    StatusSink& sink;
    Prompter& prompter;
    // The speed limit an upload's body keeps to.
    SendPacer& pacer;
};

inline constexpr std::string_view kServerScript = "rereza2.dll";
inline constexpr std::string_view kPromptCaption = "Vellumor Upload";
// Longest reply header kept; a longer one is cut there and the rest stays unread.
inline constexpr size_t kMaxReplyHeader = 4095;
// Interim replies taken before the final one; one more fails the exchange.
inline constexpr int kMaxInterimReplies = 5;
// The unit of sending, of progress and of the cancel check in an upload.
inline constexpr int32_t UPLOAD_BLOCK_SIZE = 2048;
// Largest reply body taken into memory; a query reply is a folder list at most.
inline constexpr size_t kMaxReplyBody = 4 * 1024 * 1024;
// Sizes and offsets travel as signed 32-bit numbers: larger files cannot be uploaded.
inline constexpr int64_t kMaxUploadFileSize = INT32_MAX;

// A protocol client: the open connection to the service, the record of the file its exchanges
// are about, and the flag word; what the exchanges need beyond their arguments comes from its
// context, and what they report goes to the context's sink. Only one thread uses a client: the
// worker thread its own, each transfer of an upload that sends several files at once one of
// its own.
//
// Every operation returns false when it failed; what went wrong is in the status, or, when the
// file itself could not be handled, in its record's `fault`.
class CServiceClient {
public:
    static constexpr uint32_t FLAG_CONNECTED = 1;
    // The connection must be closed once the current exchange is over.
    static constexpr uint32_t FLAG_CLOSE = 4;

    CServiceClient(const ClientContext& context, FileRecord& file);
    ~CServiceClient() { Disconnect(); }
    CServiceClient(const CServiceClient&) = delete;
    CServiceClient& operator=(const CServiceClient&) = delete;

    // ---- connection ----

    // Makes sure a connection is open, to "[https://|http://]host[:port]" when a new one is
    // needed. A failed connect asks the user whether to retry, for as long as the answer is Yes;
    // an encrypted connection the peer's certificate or handshake refused is not retried.
    bool Connect(const std::string& host);
    // Connect to the server address unless connected.
    bool EnsureConnected();
    // Closes the connection and clears FLAG_CONNECTED and FLAG_CLOSE; false when there was none.
    bool Disconnect();
    // Closes the connection when the last exchange asked for it (FLAG_CLOSE).
    void CloseIfAsked();
    // After a failed exchange: a connection that closed under it says so in the status, as lost
    // or as an incomplete reply (a time-out has said so already).
    void ExplainLostConnection();
    // Whether the last exchange failed because its connection timed out or closed under it.
    bool ConnectionLost() const;
    // Whether the server pushed the last exchange back: it answered that it is too busy (503),
    // before or instead of taking the request. Nothing is wrong with the file; it may go again.
    bool PushedBack() const { return pushedBack_; }
    // Why the last connection was refused by a proxy, or, encrypted, for its certificate or
    // handshake; empty when it was not.
    const std::string& Refusal() const { return refusal_; }
    // Why the last connect failed, naming the address tried ("Connect to 127.0.0.1:1 failed:
    // the address refused the connection"); empty when it did not, or was cancelled.
    const std::string& LastConnectFailure() const { return connectFailure_; }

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
    // connection then stands at the first body byte. With `skipInterim`, up to
    // kMaxInterimReplies interim headers ("HTTP/1.1 100") are read and dropped; one more fails.
    // A failed receive sets FLAG_CLOSE, and so does a cut header, since the connection then no
    // longer stands at a reply boundary.
    bool ReadReplyHeader(std::string& header, bool skipInterim);
    // "Connection: close", the conclusion and the quota figures.
    void ScanReplyHeader(std::string_view header);
    // Replaces responseBody with the body the header announces (none without Content-Length).
    // A malformed length, a body above `maxLength` or a body cut short fails and sets
    // FLAG_CLOSE, since the connection no longer stands at a reply boundary.
    bool ReadReplyBody(std::string_view header, size_t maxLength);

    // ---- already-uploaded test and upload ----

    // Asks whether the destination folder holds currentFileName (fileSize bytes, `digest`) of
    // the file record; the answer is left in its `presence`.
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
    // False, with the fault kTooLarge, for a file too large to upload.
    bool CheckUploadSize(int64_t size);
    // Whether the presence test left a partial copy that the current file could complete: it
    // is then resumed where the copy ends (if its start matches) rather than sent as new.
    bool HoldsPartToResume() const;
    // The current file counts as new, or as updated when it replaced or completed a stored copy.
    void CountUploaded();
    // A read of the current file failed with `error`: the fault kChanged or kUnreadable (none
    // for a cancel). Always false.
    bool FailRead(int error);

    // ---- queries ----

    // GET of a command word with the lines of `folder` (and `logText` when set). False when no
    // usable reply was read, also when its body was cut short (no body is kept then).
    bool RunQuery(std::string_view command, const ServerFolder& folder,
                  const std::optional<std::string>& logText = std::nullopt);
    // HEAD of a command word that describes the stored file serverFileId; fills digest,
    // serverFileSize, serverFileId and currentFileName from the answer. False when receiving
    // failed or the description is malformed.
    bool RunInfoQuery(std::string_view command, const ServerFolder& folder);
    // The worker's commands; each connects first when needed and names `folder`. The server's
    // verdict is left in conclusionText; an exchange that brought no usable reply fails the
    // command with its status. A list's body goes to `resultText`.
    bool VerifyLogin(const ServerFolder& folder);
    bool GetFolderList(const ServerFolder& folder, std::optional<std::string>& resultText);
    bool GetFolderFileList(const ServerFolder& folder, std::optional<std::string>& resultText);
    bool GetFileInfo(const ServerFolder& folder, std::optional<std::string>& resultText);
    // Sends `logText` to the server's log, then lets it go.
    bool WriteLog(const ServerFolder& folder, std::optional<std::string>& logText);
    // Creates the folder folderName inside destFolderId of `folder`; its id goes to
    // `createdFolderId`.
    bool CreateFolder(const ServerFolder& folder, std::optional<std::string>& createdFolderId);
    // The number of files the server holds in `folder`, into `serverFileCount`; resets the
    // per-folder counters.
    bool GetFolderFileCount(const ServerFolder& folder, int32_t& serverFileCount);

    // ---- downloads ----

    // The stored file serverFileId (described by GetFileInfo: its size in serverFileSize, its
    // digest) to `downloadPath`, all or nothing: it grows in a hidden partial copy beside the
    // target and replaces the target only when it came from a 200 reply of the announced length
    // and gives the digest. A cut download is resumed from that partial copy next time; a file
    // already at the target is left alone when it is the stored file and is never continued.
    // Without `replaceExisting` nothing already at the target is ever replaced: the download
    // fails, saying so.
    bool DownloadFile(const std::string& downloadPath, bool replaceExisting = true);
    // The web host's version file: a quick look, over within one short budget whatever the host
    // does, that reads only what it keeps. Each number (and the note) is set only when the file
    // names it.
    bool GetVersionFile(int32_t& versionMajor, int32_t& versionMinor, int32_t& versionBuild,
                        std::optional<std::string>& versionNote);
    // The web host's help file to `helpFilePath`, replaced only once it arrived complete.
    bool GetHelpFile(const std::string& helpFilePath);
    // The worker's commands around the two web-host downloads; the outcome is judged by the
    // file on disk or the version fields.
    bool FetchHelpFile(const std::string& helpFilePath);
    bool FetchVersionFile(int32_t& versionMajor, int32_t& versionMinor, int32_t& versionBuild,
                          std::optional<std::string>& versionNote);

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
    uint32_t m_dwFlags = 0;

private:
    // How the last exchange's connection failed, if it did.
    enum class Transport { kWorking, kTimedOut, kClosed };

    // A new connection to `address`, directly or through the proxy the settings give; a
    // proxy's refusal is left in refusal_.
    OpenedConnection OpenRoute(const ServiceAddress& address, std::chrono::milliseconds timeout);
    // The password of the proxy's user: found (the keyring waited for no longer than
    // `deadline`), or asked for and remembered.
    std::optional<std::string> ProxyPasswordFor(const ProxyServer& proxy,
                                                std::chrono::milliseconds deadline);
    // What goes before a request's path: the service's "http://host[:port]" on a connection to
    // a proxy, which needs the absolute form; nothing on a connection to the service.
    std::string ProxiedTargetStart() const;
    // A reply from the proxy instead of the service (on a plain connection through it): the
    // status names the proxy and its answer, and the connection is closed after the exchange.
    // A proxy asking for the first time for credentials it can have is not a refusal yet: it
    // is noted in proxyChallenged_.
    bool ProxyRefused(std::string_view header);
    // Whether the plain proxy `proxy` has asked this client for credentials.
    bool HasAskedForCredentials(const ProxyServer& proxy) const;
    // Runs `attempt`; when it failed because a plain proxy asked for credentials it was not
    // sent, once more on a new connection (the attempt connects when it finds none), which
    // sends them.
    bool AnsweringProxyChallenge(const std::function<bool()>& attempt);
    // Connect with the retry question only when `askRetry`, and `timeout` for every wait.
    bool OpenConnection(const std::string& host, std::chrono::milliseconds timeout, bool askRetry);
    // A new connection to the host of the last one.
    bool Reconnect();
    void SetStatus(std::string_view text);
    // `literal` followed by the service's domain name.
    void SetDomainStatus(std::string_view literal);
    // The exchange cannot handle the file for `fault` (with the system's `error`): noted in the
    // file record. Always false.
    bool Fault(FileFault fault, int error = 0);
    // A download failed: `text` says why in the status. Always false.
    bool DownloadFailed(const std::string& text);
    // A read of the local copy a download checks failed with `error`: the status says so
    // (nothing for a cancel). Always false.
    bool DownloadReadFailed(int error);
    // UrlEscape of currentFileName into `query`, refusing a name too long to escape.
    bool EscapeFileName(std::string& query);
    // A send failed: why, in the transport state and (for a time-out) the status. Always false.
    bool SendFailed();
    // Up to `length` bytes from the connection; reports a time-out in the status.
    ssize_t Receive(void* data, size_t length);
    // The last send or receive failed because the peer did not answer in time.
    bool TimedOut() const;
    bool ReadOneHeader(std::string& header);
    void ScanClose(std::string_view header);
    void ScanConclusion(std::string_view header);
    void ScanQuota(std::string_view header);
    // The pattern of the worker's query commands: connect, status, the exchange (whose verdict
    // stays in conclusionText), status.
    bool QueryCommand(const std::string& before, std::string_view command,
                      const ServerFolder& folder, bool headOnly, const std::string& after,
                      const std::optional<std::string>& logText = std::nullopt);
    std::string WithDomain(std::string_view literal) const;
    // Both web-host commands: a fresh connection, the download, and a final status that does
    // not judge it (the file on disk or the version fields do).
    bool FetchWebFile(const std::function<bool()>& download);
    // The folder-id line (with "NO" for no folder) and, when set, the folder-name line.
    static std::string FolderHeaderLines(const ServerFolder& folder);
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
    bool DownloadInto(ReplacementFile& partial, const std::string& path, int64_t storedSize,
                      bool replaceExisting);
    // Why a download's reply header cannot bring the stored file's bytes, when the partial copy
    // holds `held` bytes and `rest` are missing; empty when it can.
    std::string DownloadReplyProblem(std::string_view reply, int64_t held, int64_t rest);
    // The status of a download that failed for `problem`.
    std::string DownloadFailure(std::string_view problem) const;
    void AddProgressSteps(int32_t steps);
    // fileSize and progressTotal for a transfer of `bytes`, then `status`.
    void StartProgress(int64_t bytes, std::string_view status);
    // Connects to the web host with `timeout` for every wait, asking whether to retry a failed
    // connect only when `askRetry`.
    bool ConnectWebHost(std::chrono::milliseconds timeout, bool askRetry);
    // Asks the web host for /uploadmanager/`fileName`; true for a 200 reply. The callers
    // disconnect afterwards, whatever came.
    bool RequestWebFile(std::string_view fileName, std::string& reply);
    // The request and the body of GetVersionFile and GetHelpFile on the open connection.
    bool ReadVersionFile(int32_t& versionMajor, int32_t& versionMinor, int32_t& versionBuild,
                         std::optional<std::string>& versionNote);
    bool ReadHelpFile(const std::string& helpFilePath);
    // After a success reply that is not plainly the service's: true when the presence test
    // finds `content` stored whole; otherwise the file fails, saying the server did not
    // confirm it (nothing is said for a cancel).
    bool ConfirmStored(const FileContent& content);
    // The blocks of an upload body from `offset`. False when PutFile must end with false;
    // true when the reply is to be read (also after a full block could not be sent).
    bool SendBody(const FileContent& content, int64_t offset);
    // Sends `length` bytes in the pieces the speed limit allows, each once it allows it; what
    // the connection holds back goes out before a wait, so the server never sees it idle for
    // long. False when a send failed, or when a cancel came during a wait (nothing more was
    // sent then).
    bool SendPaced(const uint8_t* data, size_t length);

    const ClientContext context_;
    FileRecord& file_;
    std::string connectedHost_;
    // Exchanges begun on the open connection; from the second on it is a kept-alive one.
    int exchangesOnConnection_ = 0;
    bool replyArrived_ = false;  // a byte of reply came during the current exchange
    bool pushedBack_ = false;    // the current exchange was answered "busy"
    Transport transport_ = Transport::kWorking;
    // Why the last connection was refused by a proxy or for its encryption (empty when not).
    std::string refusal_;
    // The proxy of the open plain connection, and the credentials line each request carries.
    std::optional<ProxyServer> plainProxy_;
    std::string plainProxyCredentials_;
    // The plain proxies that have asked for credentials: they have them from the first request
    // of every later connection.
    std::vector<ProxyServer> proxiesAsking_;
    bool proxyChallenged_ = false;  // the last attempt met a first request for credentials
    std::string connectFailure_;    // why the last connect failed (empty when it did not)
};

}  // namespace vlm
