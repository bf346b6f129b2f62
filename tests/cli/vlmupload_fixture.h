#pragma once

// The built vlmupload program run against a vlm-server with the demo account, and the small
// helpers its tests share.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "protocol/file_digest.h"
#include "support/child_process.h"
#include "support/loopback_socket.h"
#include "support/sandbox.h"
#include "support/server_process.h"

namespace vlm::test {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

// Far beyond what any run here takes, even on a loaded machine: only a hang reaches it.
constexpr std::chrono::seconds kRunLimit{60};

inline std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether this machine has the IPv6 loopback address to listen on.
inline bool HasIpv6Loopback() {
    const UniqueSocket probe(OpenStreamSocket(AF_INET6));
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    return probe.Valid() &&
           ::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0;
}

// A service's description of its stored file 778, named `name`, holding `content`.
inline std::string FileInfoReply(const std::string& content, const std::string& name) {
    const Md5Digest digest = Md5Of(content.data(), content.size());
    return "HTTP/1.1 200 OK\r\nX-VLM-CONCLUSION: OK\r\nX-VLM-LUPIN: " + EncodeDigest(digest) + "," +
           std::to_string(content.size()) + ",778;" + name + "\r\n\r\n";
}

inline std::string OkReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class Vlmupload : public ::testing::Test {
protected:
    // The demo account's server, or one with the accounts and folders of `options`.
    explicit Vlmupload(const ServerProcessOptions& options = {{}, {}, {"--demo"}})
        : server_(options) {}

    // The program's folders point into the sandbox, never at the user's own.
    Environment WithFolders(Environment environment) const {
        environment["VELLUMOR_DATA_DIR"] = (sandbox_ / "data").string();
        environment["VELLUMOR_CONFIG_DIR"] = (sandbox_ / "config").string();
        return environment;
    }
    Outcome Run(const std::vector<std::string>& args, const Environment& environment = {},
                const std::string& input = "", ChildOutput output = ChildOutput::kCollected) const {
        ChildProcess child(VLMUPLOAD_EXECUTABLE, args, WithFolders(environment), input, output);
        const int status = child.Wait(kRunLimit);
        return {status, child.Out(), child.Err()};
    }
    // The arguments that reach the test server as `login`.
    std::vector<std::string> As(const std::string& login,
                                const std::vector<std::string>& command) const {
        std::vector<std::string> args{"--server",   server_.uploadAddress(),
                                      "--web-host", server_.webAddress(),
                                      "--login",    login};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    std::vector<std::string> AsDemo(const std::vector<std::string>& command) const {
        return As("demo", command);
    }
    Outcome RunAsDemo(const std::vector<std::string>& command) const {
        return Run(AsDemo(command), kDemoPassword);
    }

    std::string FolderIdText(const std::string& path) const {
        const auto id = server_.FolderId("demo", path);
        return id ? std::to_string(*id) : "(none)";
    }
    std::optional<std::string> Stored(const std::string& folder, const std::string& name) const {
        return server_.StoredFile("demo", folder, name);
    }

    const Environment kDemoPassword{{"VELLUMOR_PASSWORD", "demo"}};
    ServerProcess server_;
    const TempFolder sandboxFolder_{"vlm-cli"};
    const fs::path sandbox_{sandboxFolder_.path()};
};

}  // namespace vlm::test
