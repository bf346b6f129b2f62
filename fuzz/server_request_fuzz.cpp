// vlm-server's request handling: the raw bytes of one connection (one or more requests) go to
// the listener on a loopback port, through its head reading and cpp-httplib's parsing into the
// upload server's script or the web host, with a real store in a temporary folder holding the
// demo account. The first byte picks the listener; the reply is read to the end and dropped.
#include <stdlib.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/replying_peer.h"
#include "platform/clock.h"
#include "server/admin_commands.h"
#include "server/http/http_listener.h"
#include "server/http/test_switches.h"
#include "server/service/upload_server.h"
#include "server/service/web_host.h"
#include "server/store/server_store.h"
#include "support/loopback_socket.h"

namespace {

using vlm::fuzz::Require;

// The second the committed seeds' request tokens were made in: their logins stay valid.
constexpr int64_t kSeedSecond = 1157000000;

// Sends `input` on a new connection to the loopback `port`, says that no more comes, and reads
// what the server answers until it closes the connection.
void SendConnection(int port, std::string_view input) {
    const vlm::test::UniqueSocket connection = vlm::test::ConnectTo("127.0.0.1", static_cast<uint16_t>(port));
    // The server may answer and close before it has read everything: the rest is then dropped.
    vlm::test::SendAll(connection.Get(), input);
    ::shutdown(connection.Get(), SHUT_WR);
    char reply[16384];
    while (::recv(connection.Get(), reply, sizeof reply, 0) > 0) {
    }
}

struct Harness {
    Harness()
        : root(MakeRoot()),
          store(root + "/data"),
          switches(vlm::server::SwitchSettings{}),
          upload(store, switches),
          web(root + "/web", store) {
        vlm::server::AddDemoAccount(store);
        std::filesystem::create_directory(root + "/web");
        std::ofstream(root + "/web/version.txt") << "1.0.2 A newer release";
        upload.Install(uploadListener, false);
        web.Install(webListener.Http());
        uploadPort = Listen(uploadListener);
        webPort = Listen(webListener);
    }
    ~Harness() {
        uploadListener.Stop();
        webListener.Stop();
        std::filesystem::remove_all(root);
    }

    static std::string MakeRoot() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vlm-fuzz-XXXXXX";
        Require(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
        return pattern;
    }
    static int Listen(vlm::server::HttpListener& listener) {
        const auto port = listener.Bind("127.0.0.1", 0);
        Require(port.has_value(), "binding a loopback port");
        listener.Start([] { Require(false, "the listener ended by itself"); });
        return *port;
    }

    vlm::FixedClock clock{kSeedSecond};
    vlm::ScopedClockOverride clockOverride{clock};
    std::string root;
    vlm::server::ServerStore store;
    vlm::server::TestSwitches switches;
    vlm::server::UploadServer upload;
    vlm::server::WebHost web;
    vlm::server::HttpListener uploadListener{"upload", switches, {}};
    vlm::server::HttpListener webListener{"web", switches, {}};
    int uploadPort = 0;
    int webPort = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size == 0) return 0;
    SendConnection((data[0] & 1) ? harness.webPort : harness.uploadPort,
                   {reinterpret_cast<const char*>(data + 1), size - 1});
    return 0;
}
