// ServerProcess on Windows: the same server, started on the Linux side by the peer broker.
#include <stdexcept>

#include "support/file_bytes.h"
#include "support/peer_broker_client.h"
#include "support/server_process.h"
#include "support/wine_path.h"

namespace vlm::test {
namespace {

using nlohmann::json;

// Turns the options into the broker's "start" request. A quota that was not given is sent as JSON
// null, and the database option never reaches the broker because the constructor refuses it first.
json StartRequest(const ServerProcessOptions& options) {
    json accounts = json::array(), folders = json::array();
    for (const ServerAccount& account : options.accounts) {
        accounts.push_back({{"id", account.id},
                            {"password", account.password},
                            {"quota", account.quota ? json(*account.quota) : json(nullptr)}});
    }
    for (const ServerFolder& folder : options.folders) {
        folders.push_back(
            {{"account", folder.account}, {"path", folder.path}, {"right", folder.right}});
    }
    return {{"op", "start"},
            {"accounts", accounts},
            {"folders", folders},
            {"extraArgs", options.extraArgs}};
}

// A request about one file of an account's folder.
json FileRequest(const char* op, const std::string& account, const std::string& folderPath,
                 const std::string& name) {
    return {{"op", op}, {"account", account}, {"folder", folderPath}, {"name", name}};
}

// A JSON null becomes nullopt; any other value goes through nlohmann's conversion to int64_t,
// which throws when the value is not a number.
std::optional<int64_t> OptionalNumber(const json& value) {
    return value.is_null() ? std::nullopt : std::optional<int64_t>(value);
}

}  // namespace

// The broker link is made in the member initializer, before the body runs. The reply supplies the
// ports, the pid and the two folders, and SeenFromWine turns the folders into the paths this
// process uses.
ServerProcess::ServerProcess(const ServerProcessOptions& options) : broker_(ConnectToBroker()) {
    // The check comes before any broker call, so no server is started for a request that will be
    // refused.
    if (options.database) throw std::runtime_error("a PostgreSQL server is tested on Linux only");
    const json where = CallBroker(*broker_, StartRequest(options));
    uploadPort_ = where.at("uploadPort");
    webPort_ = where.at("webPort");
    dataFolder_ = SeenFromWine(where.at("dataFolder"));
    webRoot_ = SeenFromWine(where.at("webRoot"));
    pid_ = where.at("pid");
}

// The broker stops the server when the link goes.
ServerProcess::~ServerProcess() = default;

// The log travels hex-encoded inside the JSON reply, so any bytes it holds survive the trip
// unchanged.
std::string ServerProcess::Log() const {
    return FromHex(CallBroker(*broker_, {{"op", "log"}}).at("log").get<std::string>());
}

void ServerProcess::PutWebFile(const std::string& name, const std::string& bytes) const {
    CallBroker(*broker_, {{"op", "putWebFile"}, {"name", name}, {"bytes", ToHex(bytes)}});
}

int ServerProcess::RunCommand(const std::vector<std::string>& args,
                              const std::string& input) const {
    return CallBroker(*broker_, {{"op", "runCommand"}, {"args", args}, {"input", input}})
        .at("status");
}

bool ServerProcess::SetSwitches(const std::string& query) const {
    return CallBroker(*broker_, {{"op", "setSwitches"}, {"query", query}}).at("accepted");
}

std::optional<std::string> ServerProcess::StoredFile(const std::string& account,
                                                     const std::string& folderPath,
                                                     const std::string& name) const {
    // A null "bytes" field means nothing is stored under that name; otherwise the content comes
    // hex-encoded, as the log does.
    const json bytes =
        CallBroker(*broker_, FileRequest("storedFile", account, folderPath, name)).at("bytes");
    if (bytes.is_null()) return std::nullopt;
    return FromHex(bytes.get<std::string>());
}

std::optional<int64_t> ServerProcess::PartialCopySize(const std::string& account,
                                                      const std::string& folderPath,
                                                      const std::string& name) const {
    return OptionalNumber(
        CallBroker(*broker_, FileRequest("partialCopySize", account, folderPath, name)).at("size"));
}

std::optional<int64_t> ServerProcess::StoredFileId(const std::string& account,
                                                   const std::string& folderPath,
                                                   const std::string& name) const {
    return OptionalNumber(
        CallBroker(*broker_, FileRequest("storedFileId", account, folderPath, name)).at("id"));
}

std::optional<int64_t> ServerProcess::FolderId(const std::string& account,
                                               const std::string& folderPath) const {
    return OptionalNumber(
        CallBroker(*broker_, {{"op", "folderId"}, {"account", account}, {"folder", folderPath}})
            .at("id"));
}

std::vector<std::string> ServerProcess::AccountLog(const std::string& account) const {
    // The reply's "lines" array converts directly into a vector of strings; an element that is not
    // a string makes the conversion throw.
    return CallBroker(*broker_, {{"op", "accountLog"}, {"account", account}}).at("lines");
}

int ServerProcess::Stop() { return CallBroker(*broker_, {{"op", "stop"}}).at("status"); }

void ServerProcess::Crash() { CallBroker(*broker_, {{"op", "crash"}}); }

// Only the ports change on a restart; the data folder and web root keep the values taken at start.
void ServerProcess::Restart() {
    const json where = CallBroker(*broker_, {{"op", "restart"}});
    uploadPort_ = where.at("uploadPort");
    webPort_ = where.at("webPort");
}

}  // namespace vlm::test
