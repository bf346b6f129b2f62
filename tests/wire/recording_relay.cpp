#include "wire/recording_relay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "protocol/service_headers.h"
#include "protocol/wire_encoding.h"
#include "support/password_proof.h"

namespace vlm::test {
namespace {

// How long one wait on a connection's two sockets lasts before it is made again.
constexpr int kWaitSliceMs = 100;

// The body length the head announces; 0 without one. The client writes the line as the
// catalogue spells it.
uint64_t AnnouncedBodyLength(const std::string& head) {
    const std::string line = std::string("\r\n") + kContentLengthHeader + ":";
    const size_t at = head.find(line);
    if (at == std::string::npos) return 0;
    return std::strtoull(head.c_str() + at + line.size(), nullptr, 10);
}

// Where the line of `name` begins in `head` (after the line end before it) and where it ends
// (after its own line end); nothing when the head has no such line.
struct LineSpan {
    size_t begin = std::string::npos;
    size_t end = std::string::npos;
    std::string_view value;
};
LineSpan FindLine(const std::string& head, const char* name) {
    const std::string start = std::string("\r\n") + name + ": ";
    const size_t at = head.find(start);
    if (at == std::string::npos) return {};
    const size_t valueStart = at + start.size();
    const size_t valueEnd = head.find("\r\n", valueStart);
    if (valueEnd == std::string::npos) return {};
    return {at + 2, valueEnd + 2, std::string_view(head).substr(valueStart, valueEnd - valueStart)};
}

// The login id of a credential line's value "Basic Base64(login:token)"; empty when it has none.
std::string LoginOf(std::string_view value) {
    constexpr std::string_view kBasic = "Basic ";
    if (!value.starts_with(kBasic)) return {};
    value.remove_prefix(kBasic.size());
    uint8_t text[kBase64MaxInput + 2];
    const int length = Base64Decode(value.data(), value.size(), text, sizeof text);
    if (length <= 0) return {};
    const std::string credential(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    const size_t colon = credential.rfind(':');
    return colon == std::string::npos ? std::string() : credential.substr(0, colon);
}

}  // namespace

void WireCapture::SetRecording(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    recording_ = on;
    if (!on) return;
    ++generation_;
    connections_.clear();
    requests_.clear();
}

std::vector<CapturedRequest> WireCapture::Requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

WireCapture::Connection WireCapture::NewConnection(const std::string& relay) {
    std::lock_guard<std::mutex> guard(mutex_);
    return {relay + " " + std::to_string(++connections_[relay]), generation_};
}

void WireCapture::Add(const Connection& connection, CapturedRequest request) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (recording_ && connection.generation == generation_) requests_.push_back(std::move(request));
}

class RecordingRelay::Connection final : public RelayedConnection {
public:
    Connection(RecordingRelay& relay, UniqueSocket client, UniqueSocket server)
        : RelayedConnection(std::move(client), std::move(server)),
          captured(relay.capture_.NewConnection(relay.name_)) {
        Serve({[this, &relay] { relay.Pump(*this); }});
    }

    const WireCapture::Connection captured;
};

RecordingRelay::RecordingRelay(std::string name, uint16_t serverPort, WireCapture& capture,
                               std::map<std::string, std::string> passwords)
    : name_(std::move(name)),
      capture_(capture),
      passwords_(std::move(passwords)),
      relay_(0, 16, "127.0.0.1", serverPort, [this](UniqueSocket client, UniqueSocket server) {
          return std::make_unique<Connection>(*this, std::move(client), std::move(server));
      }) {}

std::string RecordingRelay::ForServer(const std::string& head) const {
    const LineSpan credential = FindLine(head, kCredentialHeader);
    const LineSpan proof = FindLine(head, kProofHeader);
    if (credential.begin == std::string::npos || proof.begin == std::string::npos) return head;
    const std::string login = LoginOf(credential.value);
    const auto password = passwords_.find(login);
    if (password == passwords_.end()) return head;
    const std::string lines =
        ExpectedAuthLines(login, password->second, static_cast<int64_t>(std::time(nullptr)));
    const size_t split = lines.find("\r\n") + 2;
    // The later line first, so that the earlier one's place stays where it was found.
    const auto [first, second] = std::minmax(credential.begin, proof.begin);
    std::string out = head;
    for (const size_t begin : {second, first}) {
        const bool isCredential = begin == credential.begin;
        const LineSpan& line = isCredential ? credential : proof;
        out.replace(line.begin, line.end - line.begin,
                    isCredential ? lines.substr(0, split) : lines.substr(split));
    }
    return out;
}

void RecordingRelay::Pump(Connection& connection) {
    const WireCapture::Connection& captured = connection.captured;
    CapturedRequest request{captured.name, {}, {}, true};
    uint64_t bodyLeft = 0;
    bool inBody = false;
    const auto finish = [&] {
        capture_.Add(captured,
                     std::exchange(request, CapturedRequest{captured.name, {}, {}, true}));
        inBody = false;
    };
    char buffer[16384];
    for (;;) {
        SocketPoll waits[2] = {{connection.client(), kPollIn, 0},
                               {connection.server(), kPollIn, 0}};
        const int ready = PollSockets(waits, 2, kWaitSliceMs);
        if (ready < 0 && LastSocketError() != EINTR) break;
        if (ready <= 0) continue;
        if (waits[0].revents != 0) {
            const ssize_t got = ReceiveSome(connection.client(), buffer, sizeof buffer);
            if (got <= 0) break;
            // Each request is captured before its last byte goes on: the server cannot have
            // answered it, nor the client sent the next, before it is in the capture.
            std::string toServer;
            std::string_view bytes(buffer, static_cast<size_t>(got));
            while (!bytes.empty()) {
                if (inBody) {
                    const size_t part =
                        static_cast<size_t>(std::min<uint64_t>(bodyLeft, bytes.size()));
                    request.body.append(bytes.substr(0, part));
                    toServer.append(bytes.substr(0, part));
                    bytes.remove_prefix(part);
                    bodyLeft -= part;
                    if (bodyLeft == 0) finish();
                    continue;
                }
                // The head is held until it is whole, for its login lines.
                const size_t before = request.head.size();
                request.head.append(bytes);
                const size_t end = request.head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
                if (end == std::string::npos) break;
                request.head.resize(end + 4);
                bytes.remove_prefix(request.head.size() - before);
                toServer += ForServer(request.head);
                bodyLeft = AnnouncedBodyLength(request.head);
                inBody = bodyLeft > 0;
                if (!inBody) finish();
            }
            if (!SendAll(connection.server(), toServer)) break;
        }
        if (waits[1].revents != 0) {
            const ssize_t got = ReceiveSome(connection.server(), buffer, sizeof buffer);
            if (got <= 0 ||
                !SendAll(connection.client(), std::string_view(buffer, static_cast<size_t>(got))))
                break;
        }
    }
    // A request the connection ended inside is captured as far as it came.
    if (!request.head.empty()) {
        request.complete = false;
        capture_.Add(captured, std::move(request));
    }
    connection.Break();
}

}  // namespace vlm::test
