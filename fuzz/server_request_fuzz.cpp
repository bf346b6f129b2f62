// vlm-server's request handling in process: the raw bytes of one connection (one or more
// requests) go through the HTTP layer into the upload server's script or the web host, with a
// real store in a temporary folder holding the demo account. The first byte picks the listener.
#include <httplib.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/replying_peer.h"
#include "platform/clock.h"
#include "server/admin_commands.h"
#include "server/server_store.h"
#include "server/test_switches.h"
#include "server/upload_server.h"
#include "server/web_host.h"

namespace {

// The second the committed seeds' request tokens were made in: their logins stay valid.
constexpr int64_t kSeedSecond = 1157000000;
// Requests served on one connection at most, as the listener's keep-alive limit.
constexpr int kMaxRequestsPerConnection = 100;

// A connection whose incoming bytes are the fuzzer's input; what the server writes is dropped.
class InputStream final : public httplib::Stream {
public:
    explicit InputStream(std::string_view input) : input_(input) {}
    bool AtEnd() const { return input_.empty(); }

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t count = std::min(size, input_.size());
        std::copy_n(input_.data(), count, ptr);
        input_.remove_prefix(count);
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    // No peer address: the server's connection controls find no socket and leave it alone.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string_view input_;
};

// The library's own request loop of one connection, run on a stream instead of a socket.
class StreamServer final : public httplib::Server {
public:
    void Serve(InputStream& stream) {
        bool closed = false;
        for (int served = 0; served < kMaxRequestsPerConnection && !closed && !stream.AtEnd();
             ++served) {
            const bool last = served + 1 == kMaxRequestsPerConnection;
            if (!process_request(stream, last, closed, [](httplib::Request&) {})) return;
        }
    }
};

struct Harness {
    Harness()
        : root(MakeRoot()),
          store(root + "/data"),
          switches(vlm::server::SwitchSettings{}),
          upload(store, switches),
          web(root + "/web") {
        vlm::server::AddDemoAccount(store);
        std::filesystem::create_directory(root + "/web");
        std::ofstream(root + "/web/version.txt") << "1.0.2 A newer release";
        upload.Install(uploadHttp, false);
        web.Install(webHttp);
    }
    ~Harness() { std::filesystem::remove_all(root); }

    static std::string MakeRoot() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vlm-fuzz-XXXXXX";
        vlm::fuzz::Require(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        return pattern;
    }

    vlm::FixedClock clock{kSeedSecond};
    vlm::ScopedClockOverride clockOverride{clock};
    std::string root;
    vlm::server::ServerStore store;
    vlm::server::TestSwitches switches;
    vlm::server::UploadServer upload;
    vlm::server::WebHost web;
    StreamServer uploadHttp;
    StreamServer webHttp;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size == 0) return 0;
    InputStream stream({reinterpret_cast<const char*>(data + 1), size - 1});
    ((data[0] & 1) ? harness.webHttp : harness.uploadHttp).Serve(stream);
    return 0;
}
