// vlm-peer-broker ADDRESS_FILE: runs reference servers and HTTP proxies on this machine for test
// programs that cannot start them themselves (the Windows tests under Wine, whose child processes
// cannot be Linux programs). It listens on a loopback port, writes "127.0.0.1:<port>" to
// ADDRESS_FILE once it listens, and serves each connection with one ServerProcess or one
// TinyproxyProcess: the first request starts it, later ones act on it, and the connection's end
// stops it. A Windows path in a server's arguments ("C:\..." under $WINEPREFIX) is turned into
// the Linux path of the same file. Runs until it is killed.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/file_bytes.h"
#include "support/peer_wire.h"
#include "support/server_process.h"
#include "support/tinyproxy_process.h"

namespace vlm::test {
namespace {

using nlohmann::json;

// "C:\\x\\y" as the Linux path of the file it names, by Wine's drive links in the prefix;
// anything else as it is.
std::string LinuxPathOf(const std::string& argument) {
    const char* prefix = std::getenv("WINEPREFIX");
    const bool windowsPath = argument.size() > 2 && std::isalpha(static_cast<unsigned char>(
                                                        argument[0])) &&
                             argument[1] == ':' && argument[2] == '\\';
    if (!prefix || !windowsPath) return argument;
    const std::string drive = std::string(1, static_cast<char>(std::tolower(argument[0]))) + ":";
    std::error_code error;
    const auto root =
        std::filesystem::canonical(std::filesystem::path(prefix) / "dosdevices" / drive, error);
    if (error) return argument;
    std::string rest = argument.substr(3);
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    return (root / rest).string();
}

ServerProcessOptions OptionsOf(const json& request) {
    ServerProcessOptions options;
    for (const json& account : request.at("accounts")) {
        options.accounts.push_back({account.at("id"), account.at("password"),
                                    account.at("quota").is_null()
                                        ? std::nullopt
                                        : std::optional<int64_t>(account.at("quota"))});
    }
    for (const json& folder : request.at("folders"))
        options.folders.push_back({folder.at("account"), folder.at("path"), folder.at("right")});
    for (const std::string& argument : request.at("extraArgs"))
        options.extraArgs.push_back(LinuxPathOf(argument));
    return options;
}

json Where(const ServerProcess& server) {
    return {{"uploadPort", server.uploadPort()}, {"webPort", server.webPort()},
            {"dataFolder", server.dataFolder()}, {"webRoot", server.webRoot()},
            {"pid", server.pid()}};
}

template <typename T>
json Maybe(const std::optional<T>& value) {
    return value ? json(*value) : json(nullptr);
}

// What one connection started.
struct Peers {
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<TinyproxyProcess> proxy;
};

// One request on the connection's peer; throws what the test kit throws.
json Answer(Peers& peers, const json& request) {
    const std::string op = request.at("op");
    if (op == "start") {
        peers.server = std::make_unique<ServerProcess>(OptionsOf(request));
        return Where(*peers.server);
    }
    if (op == "startProxy") {
        peers.proxy = std::make_unique<TinyproxyProcess>(
            TinyproxyOptions{request.at("connectPorts").get<std::vector<uint16_t>>(),
                             request.at("basicAuth").get<std::string>()});
        return {{"port", peers.proxy->port()}};
    }
    if (op == "proxyLog") {
        if (!peers.proxy) throw std::runtime_error("no proxy started on this connection");
        return {{"log", ToHex(peers.proxy->Log())}};
    }
    auto& server = peers.server;
    if (!server) throw std::runtime_error("no server started on this connection");
    if (op == "log") return {{"log", ToHex(server->Log())}};
    if (op == "putWebFile") {
        server->PutWebFile(request.at("name"), FromHex(request.at("bytes").get<std::string>()));
        return json::object();
    }
    if (op == "runCommand") {
        return {{"status", server->RunCommand(request.at("args"), request.at("input"))}};
    }
    if (op == "setSwitches") return {{"accepted", server->SetSwitches(request.at("query"))}};
    if (op == "storedFile") {
        const auto bytes =
            server->StoredFile(request.at("account"), request.at("folder"), request.at("name"));
        return {{"bytes", bytes ? json(ToHex(*bytes)) : json(nullptr)}};
    }
    if (op == "partialCopySize") {
        return {{"size", Maybe(server->PartialCopySize(request.at("account"), request.at("folder"),
                                                       request.at("name")))}};
    }
    if (op == "storedFileId") {
        return {{"id", Maybe(server->StoredFileId(request.at("account"), request.at("folder"),
                                                  request.at("name")))}};
    }
    if (op == "folderId") {
        return {{"id", Maybe(server->FolderId(request.at("account"), request.at("folder")))}};
    }
    if (op == "accountLog") return {{"lines", server->AccountLog(request.at("account"))}};
    if (op == "stop") return {{"status", server->Stop()}};
    if (op == "crash") {
        server->Crash();
        return json::object();
    }
    if (op == "restart") {
        server->Restart();
        return Where(*server);
    }
    throw std::runtime_error("unknown operation " + op);
}

void Serve(UniqueSocket socket) {
    PeerWire wire(std::move(socket));
    Peers peers;
    while (const auto request = wire.Receive()) {
        json reply;
        try {
            reply = Answer(peers, *request);
            reply["ok"] = true;
        } catch (const std::exception& failure) {
            reply = {{"ok", false}, {"error", failure.what()}};
        }
        if (!wire.Send(reply)) break;
    }
}

}  // namespace
}  // namespace vlm::test

int main(int argc, char** argv) {
    using namespace vlm::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlm-peer-broker ADDRESS_FILE\n");
        return 2;
    }
    try {
        const LoopbackListener listener(16);
        const std::string addressFile = argv[1];
        WriteFileBytes(addressFile + ".new", listener.address());
        if (std::rename((addressFile + ".new").c_str(), addressFile.c_str()) != 0) {
            std::perror("vlm-peer-broker: cannot write the address file");
            return 1;
        }
        for (;;) {
            UniqueSocket connection = listener.Accept();
            if (connection.Valid()) std::thread(Serve, std::move(connection)).detach();
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vlm-peer-broker: %s\n", failure.what());
        return 1;
    }
}
