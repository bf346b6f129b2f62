#include "server/service/upload_server.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "protocol/file_digest.h"
#include "protocol/header_values.h"
#include "protocol/service_headers.h"
#include "server/base/server_log.h"
#include "server/http/connection_control.h"
#include "server/http/http_listener.h"
#include "server/service/folder_list_body.h"
#include "server/service/name_rules.h"
#include "server/service/request_auth.h"
#include "server/service/upload_receiver.h"

namespace vlm::server {
namespace {

using httplib::Request;
using httplib::Response;
using Call = UploadServer::Call;

constexpr char kScriptPattern[] = R"(/scripts/rereza2\.dll)";
constexpr char kBinary[] = "application/octet-stream";
// The client holds sizes and offsets in signed 32 bits.
constexpr int64_t kMaxFileBytes = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();
constexpr size_t kDownloadChunk = 64 * 1024;
// A stalled upload holds its name until the read time-out ends it; wait a little longer.
constexpr auto kNameWait = std::chrono::seconds(kReadTimeoutSeconds + 5);

struct Refusal {
    int status;
    std::string text;
};

// Sets a header line once: a later value replaces an earlier one.
void ReplaceHeader(Response& response, const char* name, const std::string& value) {
    response.headers.erase(name);
    response.set_header(name, value);
}

void Conclude(Response& response, const std::string& text) {
    ReplaceHeader(response, kConclusionHeader, text);
}

// A refusal has no body at all, not even an empty one: the client would take
// "Content-Length: 0" for an empty new folder id, or for an empty download that replaces its
// local copy. It replaces whatever the reply held, and its body, if any, is left unread: the
// connection ends with the reply.
void Refuse(Response& response, const Refusal& refusal) {
    SetRefusal(response, refusal.status, refusal.text);
}

// The body length of a PUT: exactly one Content-Length and no other framing.
std::optional<int64_t> BodyLength(const Request& request) {
    if (request.has_header("Transfer-Encoding") ||
        request.get_header_value_count("Content-Length") != 1) {
        return std::nullopt;
    }
    return ParseDecimal(request.get_header_value("Content-Length"),
                        std::numeric_limits<int64_t>::max());
}

// "digest,size,id;name": what the client reads about a stored file.
std::string FileFacts(const StoredFile& file) {
    return FormatFileFields(file.md5, file.size, std::to_string(file.id)) + file.name;
}

enum class FolderUse { kSee, kWrite };

// The folder named by the folder-id line, when the account may use it so.
std::variant<Folder, Refusal> ResolveFolder(ServerStore& store, const Call& call, FolderUse use) {
    const auto id = ParseDecimal(call.request.get_header_value(kFolderIdHeader), kMaxId);
    if (!id) return Refusal{400, "Error: no folder given"};
    auto folder = store.FindFolder(call.account.login, *id);
    if (!folder) return Refusal{404, "Error: no such folder"};
    if (folder->access == FolderAccess::kNone)
        return Refusal{403, "Error: no access to the folder"};
    if (use == FolderUse::kWrite && folder->access == FolderAccess::kView) {
        return Refusal{403, "Error: the folder is view only"};
    }
    return std::move(*folder);
}

// The stored file named by the file line "0,id;", in a folder the account may see.
std::optional<StoredFile> NamedFile(ServerStore& store, const Call& call) {
    const auto named = ParseOffsetAndId(call.request.get_header_value(kFileHeader));
    if (!named) return std::nullopt;
    auto file = store.FindStoredFileById(call.account.login, named->id);
    if (!file) return std::nullopt;
    const auto folder = store.FindFolder(call.account.login, file->folderId);
    if (!folder || folder->access == FolderAccess::kNone) return std::nullopt;
    return file;
}

const Refusal kNoSuchFile{404, "Error: no such file"};
const Refusal kNameBusy{409, "Error: the file is being uploaded on another connection"};

// The login lines' verdict: the caller's account, or the refusal.
std::variant<Account, Refusal> LogIn(ServerStore& store, const Request& request, bool bareReason) {
    auto outcome =
        Authenticate(store, request.get_header_value(kCredentialHeader),
                     request.get_header_value(kProofHeader), CurrentClock().NowSeconds());
    if (auto* account = std::get_if<Account>(&outcome)) return std::move(*account);
    const std::string reason = AuthFailureText(std::get<AuthFailure>(outcome));
    return Refusal{401, bareReason ? reason : "Error: " + reason};
}

void AddQuotaLine(ServerStore& store, const Call& call) {
    ReplaceHeader(call.response, kQuotaHeader,
                  FormatQuota(call.account.quota, store.BytesUsed(call.account.login)));
}

// Runs the request's handler. A database that gave up waiting (another session held a lock too
// long) pushes the request back, as a busy server does: the client sends it again later.
template <typename Handle>
void PushBackWhenBusy(const Request& request, Response& response, Handle&& handle) {
    try {
        handle();
    } catch (const DatabaseBusy& error) {
        LogLine("upload " + request.remote_addr + " " + request.method + " " + request.target +
                " pushed back: " + error.what());
        SetRefusal(response, 503, kServerBusyConclusion);
    }
}

// Streams a blob from `start` as the reply body.
void SendBlob(Response& response, std::shared_ptr<UniqueFd> fd, int64_t start, int64_t length) {
    if (length == 0) {
        response.set_content(std::string(), kBinary);
        return;
    }
    response.set_content_provider(
        static_cast<size_t>(length), kBinary,
        [fd, start](size_t offset, size_t wanted, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min(wanted, kDownloadChunk));
            const ssize_t got = ::pread(fd->Get(), buffer.data(), buffer.size(),
                                        static_cast<off_t>(start + static_cast<int64_t>(offset)));
            if (got <= 0) {
                LogLine(std::string("download read failed: ") +
                        (got < 0 ? std::strerror(errno) : "blob shorter than its file"));
                return false;
            }
            return sink.write(buffer.data(), static_cast<size_t>(got));
        });
}

}  // namespace

UploadServer::UploadServer(ServerStore& store, TestSwitches& switches)
    : store_(store), switches_(switches) {}

void UploadServer::Install(HttpListener& listener, bool switchControl) {
    httplib::Server& http = listener.Http();
    static const std::regex kScript(kScriptPattern);
    listener.AllowBody(
        [](const Request& request) {
            return request.method == "PUT" && std::regex_match(request.path, kScript);
        },
        static_cast<size_t>(kMaxFileBytes));
    // httplib routes HEAD to the GET handlers.
    http.Get(kScriptPattern, [this](const Request& request, Response& response) {
        PushBackWhenBusy(request, response, [&] { HandleQuery(request, response); });
    });
    http.Put(kScriptPattern, [this](const Request& request, Response& response,
                                    const httplib::ContentReader& reader) {
        PushBackWhenBusy(request, response, [&] { HandlePut(request, response, reader); });
    });
    if (switchControl) {
        http.Get(kSwitchControlPath, [this](const Request& request, Response& response) {
            HandleSwitchControl(request, response);
        });
    }
}

int UploadServer::ExpirePartialCopies(int days) {
    constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
    const int64_t changedBefore = CurrentClock().NowSeconds() - days * kSecondsPerDay + 1;
    int removed = 0;
    for (const auto& copy : store_.PartialCopies()) {
        if (copy.file.changedAt >= changedBefore) break;  // oldest first
        if (store_.RemovePartialCopy(copy.file.id, changedBefore)) {
            LogLine("removed the partial copy of " + copy.login + "'s " + copy.file.name +
                    " in folder " + std::to_string(copy.file.folderId) + " (" +
                    std::to_string(copy.file.size) + " bytes), unchanged since " +
                    std::to_string(copy.file.changedAt));
            ++removed;
        }
    }
    return removed;
}

void UploadServer::HandleQuery(const Request& request, Response& response) {
    const std::string query = QueryOf(request);
    const bool head = request.method == "HEAD";
    if (head) SendInterimContinues(switches_.Current().interimContinues);
    // The login check shows its conclusion as the reason of a refusal; anywhere else a refusal
    // must contain "Error".
    auto login = LogIn(store_, request, !head && query == "TestId");
    if (const auto* refusal = std::get_if<Refusal>(&login)) return Refuse(response, *refusal);
    const Call call{request, response, std::get<Account>(login)};
    if (head && query == "FileInfo" &&
        request.get_header_value(kFileHeader).find(';') != std::string::npos) {
        FileInfo(call);
    } else if (head) {
        const auto name = UnescapeQuery(query);
        if (name) {
            PresenceTest(call, *name);
        } else {
            Refuse(response, Refusal{400, "Error: malformed file name"});
        }
    } else {
        using Command = void (UploadServer::*)(const Call&);
        static const std::map<std::string, Command> kCommands = {
            {"TestId", &UploadServer::TestId},
            {"FolderList", &UploadServer::FolderList},
            {"FolderCreate", &UploadServer::FolderCreate},
            {"FolderFileCount", &UploadServer::FolderFileCount},
            {"FolderFileList", &UploadServer::FolderFileList},
            {"WTLG", &UploadServer::WriteLog},
            {"DownLoad", &UploadServer::Download},
        };
        const auto command = kCommands.find(query);
        if (command != kCommands.end()) {
            (this->*command->second)(call);
        } else {
            Refuse(response, Refusal{400, "Error: unknown command"});
        }
    }
    AddQuotaLine(store_, call);
}

void UploadServer::HandlePut(const Request& request, Response& response,
                             const httplib::ContentReader& reader) {
    SendInterimContinues(switches_.Current().interimContinues);
    // Without a believable length the body can't be read past, so it is refused unread.
    const auto length = BodyLength(request);
    if (!length) return Refuse(response, Refusal{411, "Error: missing or invalid Content-Length"});
    if (*length > kMaxFileBytes)
        return Refuse(response, Refusal{413, "Error: the file is too large"});
    auto login = LogIn(store_, request, false);
    if (const auto* refusal = std::get_if<Refusal>(&login)) return Refuse(response, *refusal);
    const Call call{request, response, std::get<Account>(login)};
    Upload(call, *length, reader);
    AddQuotaLine(store_, call);
}

void UploadServer::HandleSwitchControl(const Request& request, Response& response) {
    SwitchSettings settings = request.has_param("reset") ? SwitchSettings{} : switches_.Current();
    for (const auto& [name, value] : request.params) {
        if (name != "reset" && !SetSwitch(settings, name, value)) {
            response.status = 400;
            response.set_content("unknown switch or bad value: " + name + "=" + value + "\n",
                                 "text/plain");
            return;
        }
    }
    switches_.Replace(settings);
    LogLine("test switches: " + DescribeSwitches(settings));
    response.set_content(DescribeSwitches(settings) + "\n", "text/plain");
}

void UploadServer::TestId(const Call& call) { Conclude(call.response, "successful login"); }

void UploadServer::FolderList(const Call& call) {
    // A successful list has no conclusion at all: any conclusion refuses it.
    call.response.set_content(FolderListBody(store_.FolderTree(call.account.login)), kBinary);
}

void UploadServer::FolderCreate(const Call& call) {
    const auto parent = ResolveFolder(store_, call, FolderUse::kWrite);
    if (const auto* refusal = std::get_if<Refusal>(&parent)) return Refuse(call.response, *refusal);
    const std::string name = call.request.get_header_value(kFolderNameHeader);
    if (const auto problem = FolderNameProblem(name)) {
        return Refuse(call.response, Refusal{400, "Error: " + *problem});
    }
    // Creating an existing folder gives its id: every upload creates its subfolders again.
    const auto child = store_.EnsureChildFolder(call.account.login, std::get<Folder>(parent).id,
                                                name, FolderAccess::kOwn);
    if (child.folder.access != FolderAccess::kOwn) {
        return Refuse(call.response, Refusal{403, "Error: the folder exists and is not writable"});
    }
    call.response.set_content(std::to_string(child.folder.id) + "\r\n", kBinary);
    Conclude(call.response, "OK");
}

void UploadServer::FolderFileCount(const Call& call) {
    const auto folder = ResolveFolder(store_, call, FolderUse::kSee);
    if (const auto* refusal = std::get_if<Refusal>(&folder)) return Refuse(call.response, *refusal);
    // Partial copies count too: the client asks about each file only while it expects the
    // server to hold some of them, and a partial copy is resumed only when it asks.
    Conclude(call.response,
             "OK," + std::to_string(store_.CountFileNames(std::get<Folder>(folder).id)));
}

void UploadServer::FolderFileList(const Call& call) {
    const auto folder = ResolveFolder(store_, call, FolderUse::kSee);
    if (const auto* refusal = std::get_if<Refusal>(&folder)) return Refuse(call.response, *refusal);
    std::string body;
    for (const auto& file : store_.ListStoredFiles(std::get<Folder>(folder).id)) {
        body += FileFacts(file) + "\r\n";
    }
    call.response.set_content(body, kBinary);
    Conclude(call.response, "OK");
}

void UploadServer::WriteLog(const Call& call) {
    if (!call.request.has_header(kLogTextHeader)) {
        return Refuse(call.response, Refusal{400, "Error: no log text"});
    }
    store_.AppendLog(call.account.login, call.request.get_header_value(kLogTextHeader));
    Conclude(call.response, "OK");
}

void UploadServer::Download(const Call& call) {
    const auto file = NamedFile(store_, call);
    if (!file) return Refuse(call.response, kNoSuchFile);
    // Continue the client's partial copy when its first part is this file's first part.
    int64_t start = 0;
    const auto restart =
        ParseDownloadRestart(call.request.get_header_value(kDownloadRestartHeader));
    if (restart && restart->id == file->id && restart->length > 0 && restart->length < file->size) {
        MD5Context md5;
        MD5Init(md5);
        store_.Blobs().Digest(file->blob, restart->length, md5);
        Md5Digest prefix;
        MD5Final(prefix, md5);
        if (prefix == restart->digest) start = restart->length;
    }
    if (start > 0) {
        call.response.set_header(kRestartHeader,
                                 FormatOffsetAndId(start, std::to_string(file->id)));
    }
    // The open blob stays readable even if an upload replaces the file meanwhile.
    auto fd = std::make_shared<UniqueFd>(store_.Blobs().OpenForReading(file->blob));
    SendBlob(call.response, std::move(fd), start, file->size - start);
    Conclude(call.response, "OK");
}

void UploadServer::FileInfo(const Call& call) {
    const auto file = NamedFile(store_, call);
    if (!file) return Refuse(call.response, kNoSuchFile);
    call.response.set_header(kFileHeader, FileFacts(*file));
    Conclude(call.response, "OK");
}

void UploadServer::PresenceTest(const Call& call, const std::string& name) {
    if (const auto problem = FileNameProblem(name)) {
        return Refuse(call.response, Refusal{400, "Error: " + *problem});
    }
    const auto folder = ResolveFolder(store_, call, FolderUse::kSee);
    if (const auto* refusal = std::get_if<Refusal>(&folder)) return Refuse(call.response, *refusal);
    const auto question = ParsePresenceQuestion(call.request.get_header_value(kFileHeader));
    if (!question) return Refuse(call.response, Refusal{400, "Error: malformed presence test"});
    const int64_t folderId = std::get<Folder>(folder).id;
    // Answer from what an upload of this name leaves, not from its middle.
    if (!store_.Claims().WaitUntilNameFree(folderId, name, kNameWait)) {
        return Refuse(call.response, kNameBusy);
    }
    const auto stored = store_.FindFile(folderId, name, FileState::kStored);
    const auto partial = store_.FindFile(folderId, name, FileState::kPartial);
    if (stored && stored->size == question->size && stored->md5 == question->digest) {
        Conclude(call.response, "ItsHere");
    } else if (partial && partial->size < question->size) {
        // Only a copy shorter than the file can be resumed; the client checks its digest.
        Conclude(call.response, "Resume");
        call.response.set_header(kFileHeader, FormatFileFields(partial->md5, partial->size,
                                                               std::to_string(partial->id)));
    } else if (stored) {
        Conclude(call.response, "Replace");
        call.response.set_header(kFileHeader, FormatOffsetAndId(0, std::to_string(stored->id)));
    } else {
        Conclude(call.response, "NotHere");
    }
}

void UploadServer::Upload(const Call& call, int64_t length, const httplib::ContentReader& reader) {
    // Refused before its body: answered at once, the body left unread.
    auto refuse = [&](const Refusal& refusal) { Refuse(call.response, refusal); };
    const auto name = UnescapeQuery(QueryOf(call.request));
    if (!name) return refuse(Refusal{400, "Error: malformed file name"});
    if (const auto problem = FileNameProblem(*name))
        return refuse(Refusal{400, "Error: " + *problem});
    const auto folder = ResolveFolder(store_, call, FolderUse::kWrite);
    if (const auto* refusal = std::get_if<Refusal>(&folder)) return refuse(*refusal);
    const int64_t folderId = std::get<Folder>(folder).id;
    std::optional<OffsetAndId> restart;
    if (call.request.has_header(kRestartHeader)) {
        restart = ParseOffsetAndId(call.request.get_header_value(kRestartHeader));
        if (!restart) return refuse(Refusal{400, "Error: malformed restart line"});
    }

    auto hold = store_.Claims().HoldName(folderId, *name, kNameWait);
    if (!hold) return refuse(kNameBusy);
    const auto partial = store_.FindFile(folderId, *name, FileState::kPartial);
    // Restart 0 (the client's copy differs) starts afresh; the new bytes replace the partial copy.
    const bool resume = restart && restart->offset > 0;
    if (resume && (!partial || partial->id != restart->id || partial->size != restart->offset)) {
        return refuse(Refusal{409, "Error: the restart point does not match the partial copy"});
    }
    if (resume && restart->offset + length > kMaxFileBytes) {
        return refuse(Refusal{413, "Error: the file is too large"});
    }
    // Quota on what the account holds once this upload and those in progress are done, or cut.
    const auto stored = store_.FindFile(folderId, *name, FileState::kStored);
    const UploadSpace space{length, stored ? stored->size : 0, partial ? partial->size : 0, resume};
    auto reservation = store_.ReserveSpace(call.account.login, call.account.quota, space);
    if (!reservation) return refuse(Refusal{413, "Error: quota exceeded"});

    std::optional<UploadReceiver> receiver;
    if (resume) {
        receiver.emplace(store_, std::move(*hold), std::move(*reservation), *partial);
    } else {
        receiver.emplace(store_, std::move(*hold), std::move(*reservation));
    }
    const auto cut = switches_.TakePutCut(length);
    int64_t received = 0;
    std::optional<std::string> storageFailure;
    bool databaseBusy = false;
    reader([&](const char* data, size_t size) {
        const auto take =
            static_cast<size_t>(cut ? std::min<int64_t>(static_cast<int64_t>(size), *cut - received)
                                    : static_cast<int64_t>(size));
        try {
            receiver->Append(data, take);
        } catch (const StorageError& error) {
            storageFailure = error.what();
            databaseBusy = dynamic_cast<const DatabaseBusy*>(&error) != nullptr;
            return false;
        }
        received += static_cast<int64_t>(take);
        return !(cut && received >= *cut);
    });
    if (storageFailure) {
        // A full disk, or a database that gave up waiting: what arrived stays as the partial
        // copy when the database takes it.
        LogLine("upload of " + *name + " failed after " + std::to_string(received) +
                " bytes: " + *storageFailure);
        try {
            receiver->KeepPartial();
        } catch (const StorageError& error) {
            LogLine("upload of " + *name + ": no partial copy kept: " + error.what());
        }
        return Refuse(call.response,
                      databaseBusy ? Refusal{503, kServerBusyConclusion}
                                   : Refusal{507, "Error: the server could not store the file"});
    }
    if (received == length) {
        receiver->Complete();
        Conclude(call.response, "OK");
        return;
    }
    // A broken or stalled connection: keep what arrived so that the next upload resumes.
    receiver->KeepPartial();
    receiver.reset();  // the name is free for the client's next try
    if (cut) {
        BreakConnection();
    } else {
        Refuse(call.response, Refusal{400, "Error: the upload was interrupted"});
    }
}

}  // namespace vlm::server
