// vlm-peer-broker ADDRESS_FILE: runs reference servers on this machine for test programs that
// cannot start one themselves (the Windows tests under Wine, whose child processes cannot be
// Linux programs). It listens on a loopback port, writes "127.0.0.1:<port>" to ADDRESS_FILE once
// it listens, and serves each connection with one ServerProcess: the first request starts it,
// later ones act on it, and the connection's end stops it. Runs until it is killed.
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "support/file_bytes.h"
#include "support/peer_wire.h"
#include "support/server_process.h"

namespace vlm::test {
namespace {

using nlohmann::json;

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
    options.extraArgs = request.at("extraArgs").get<std::vector<std::string>>();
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

// One request on the connection's server; throws what the server's kit throws.
json Answer(std::unique_ptr<ServerProcess>& server, const json& request) {
    const std::string op = request.at("op");
    if (op == "start") {
        server = std::make_unique<ServerProcess>(OptionsOf(request));
        return Where(*server);
    }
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
    std::unique_ptr<ServerProcess> server;
    while (const auto request = wire.Receive()) {
        json reply;
        try {
            reply = Answer(server, *request);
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
