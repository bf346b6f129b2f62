#include "server/http/http_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/service_headers.h"
#include "server/base/server_log.h"
#include "server/http/connection_control.h"
#include "server/http/connection_stream.h"
#include "server/http/proxy_header.h"

namespace vlm::server {
namespace {

using namespace std::chrono;
using httplib::Request;
using httplib::Response;

constexpr time_t kWriteTimeoutSeconds = 20;
// Requests one connection serves.
constexpr size_t kKeepAliveRequests = 100;
// httplib's own limit on a body it reads, behind the refusal of every body not allowed: it would
// read (and drop) a longer body to its end.
constexpr size_t kLibraryBodyLimit = 64 * 1024;
// Threads beyond the connection limit: a connection closed to make room holds its thread for the
// moment it takes to leave.
constexpr size_t kLeavingThreads = 8;
// How long accepting pauses when the process is out of file descriptors and has no spare one.
constexpr auto kDescriptorPause = milliseconds(100);

thread_local bool settingUp = false;

// Errors of accept that concern one connection, or a moment: accepting goes on.
bool PassingAcceptError(int error) {
    switch (error) {
        case EINTR:
        case EAGAIN:
        case ECONNABORTED:
        case EPERM:  // a firewall rule
        case EPROTO:
        case ENOPROTOOPT:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENONET:
        case EOPNOTSUPP:
            return true;
        default:
            return false;
    }
}

// A descriptor held in reserve for when the process runs out of them.
UniqueFd OpenSpare() { return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

int AcceptOn(int listening) {
    return ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

// A request from memory; the reply goes nowhere.
class MemoryStream : public httplib::Stream {
public:
    explicit MemoryStream(std::string request) : request_(std::move(request)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t count = std::min(size, request_.size() - taken_);
        std::memcpy(ptr, request_.data() + taken_, count);
        taken_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    std::string request_;
    size_t taken_ = 0;
};

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, with which a second server
// would silently share a port that is in use instead of failing to bind.
void ListenSocketOptions(socket_t sock) {
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// A refusal written before httplib has a request to answer; it has no body and ends the
// connection, as every refusal does.
std::string RefusalBytes(int status, const char* reason, const std::string& conclusion) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + kConclusionHeader + ": " +
           conclusion + "\r\nConnection: close\r\n\r\n";
}

// The client's address: httplib notes it only in a request it could parse.
std::string PeerOf(const Request& request) {
    return request.remote_addr.empty() ? ServedPeer() : request.remote_addr;
}

bool HasBody(const Request& request) {
    if (request.has_header("Transfer-Encoding")) return true;
    const size_t lengths = request.get_header_value_count("Content-Length");
    return lengths > 1 || (lengths == 1 && request.get_header_value("Content-Length") != "0");
}

}  // namespace

std::string QueryOf(const Request& request) {
    const size_t mark = request.target.find('?');
    return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

void AnnounceClose(Response& response) {
    if (response.get_header_value("Connection") != "close") {
        response.set_header("Connection", "close");
    }
}

void SetRefusal(Response& response, int status, const std::string& conclusion) {
    // Whatever the request had made of its reply so far is replaced: one answer per request.
    response.headers.clear();
    response.body.clear();
    response.status = status;
    response.set_header(kConclusionHeader, conclusion);
    // No body at all, not even an empty one: without a length the reply ends with the connection.
    response.set_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        sink.done();
        return true;
    });
    AnnounceClose(response);
}

BoundedHttpServer::BoundedHttpServer(std::string name, const ListenerSettings& settings)
    : name_(std::move(name)),
      settings_(settings),
      registry_(settings.connections),
      // Every connection in the queue is admitted, so the registry's limit bounds it too.
      threads_(static_cast<size_t>(settings.connections.total) + kLeavingThreads,
               static_cast<size_t>(settings.connections.total)),
      spare_(OpenSpare()) {
    set_payload_max_length(kLibraryBodyLimit);
}

BoundedHttpServer::~BoundedHttpServer() {
    EndConnections();
    if (svr_sock_ != INVALID_SOCKET) ::close(svr_sock_);
}

void BoundedHttpServer::WidenAcceptQueue() {
    // Listening again on a listening socket only changes its queue.
    if (::listen(svr_sock_, SOMAXCONN) != 0) {
        LogLine(name_ + ": cannot widen the accept queue: " + std::strerror(errno));
    }
}

bool BoundedHttpServer::SettingUp() { return settingUp; }

void BoundedHttpServer::SetUpLibrary() {
    MemoryStream stream("GET /set-up HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    bool closed = false;
    settingUp = true;
    process_request(stream, true, closed, nullptr);
    settingUp = false;
}

bool BoundedHttpServer::AcceptConnections() {
    bool outOfDescriptors = false;
    while (!stopping_) {
        const int fd = AcceptOn(svr_sock_);
        if (fd >= 0) {
            outOfDescriptors = false;
            Admit(fd);
            continue;
        }
        const int error = errno;
        if (stopping_) break;
        if (error == EMFILE || error == ENFILE) {
            if (!outOfDescriptors) {
                LogLine(name_ + ": cannot accept: " + std::strerror(error) +
                        "; new connections are refused until some close");
            }
            outOfDescriptors = true;
            AcceptOutOfDescriptors();
        } else if (error == ENOBUFS || error == ENOMEM) {
            std::this_thread::sleep_for(kDescriptorPause);
        } else if (!PassingAcceptError(error)) {
            LogLine(name_ + ": cannot accept: " + std::strerror(error));
            return false;
        }
    }
    return true;
}

void BoundedHttpServer::StopAccepting() {
    stopping_ = true;
    // Wakes the accept; the socket is closed with the server, so its number is not reused
    // meanwhile.
    ::shutdown(svr_sock_, SHUT_RDWR);
}

void BoundedHttpServer::EndConnections() {
    registry_.CloseAll();
    threads_.Shutdown();
}

void BoundedHttpServer::AcceptOutOfDescriptors() {
    // Until a connection waits, accept would only fail again at once.
    pollfd waiting{svr_sock_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(kDescriptorPause.count())) <= 0) return;
    // Some may have come free meanwhile.
    int fd = AcceptOn(svr_sock_);
    if (fd >= 0) {
        Admit(fd);
        return;
    }
    if (errno != EMFILE && errno != ENFILE) return;  // for the next accept to see again
    if (!spare_.Valid()) spare_ = OpenSpare();
    if (!spare_.Valid()) {
        std::this_thread::sleep_for(kDescriptorPause);
        return;
    }
    spare_.Reset();
    fd = AcceptOn(svr_sock_);
    if (fd >= 0) {
        ConnectionStream stream(fd, seconds(kReadTimeoutSeconds), seconds(kWriteTimeoutSeconds));
        RefuseAtOnce(stream, "out of file descriptors");
    }
    spare_ = OpenSpare();
}

void BoundedHttpServer::Admit(int fd) {
    const auto accepted = steady_clock::now();
    auto stream = std::make_shared<ConnectionStream>(fd, seconds(kReadTimeoutSeconds),
                                                     seconds(kWriteTimeoutSeconds));
    const bool proxied = std::find(settings_.trustedProxies.begin(), settings_.trustedProxies.end(),
                                   CanonicalAddress(stream->RemoteAddress()).value_or("")) !=
                         settings_.trustedProxies.end();
    const auto admission = registry_.Admit(fd, stream->RemoteAddress(), proxied);
    if (admission.closedToMakeRoom > 0) {
        LogLine(name_ + " " + stream->RemoteAddress() + ": closed " +
                std::to_string(admission.closedToMakeRoom) +
                " idle kept-alive connection(s) to make room");
    }
    if (!admission.handle) {
        if (admission.refusal == ConnectionRegistry::Refusal::kStopping) return;
        const bool perAddress = admission.refusal == ConnectionRegistry::Refusal::kPerAddress;
        RefuseAtOnce(*stream, "already " +
                                  std::to_string(perAddress ? settings_.connections.perAddress
                                                            : settings_.connections.total) +
                                  " connections" +
                                  (perAddress ? " from " + AddressGroup(stream->RemoteAddress())
                                              : std::string()));
        return;
    }
    // The handshake is part of the first request's head time, and so is the wait for a thread.
    const auto firstHeadDeadline = accepted + seconds(settings_.headSeconds);
    const auto handle = *admission.handle;
    if (!threads_.Enqueue([this, stream, handle, firstHeadDeadline, proxied] {
            ServeConnection(*stream, handle, firstHeadDeadline, proxied);
        })) {
        registry_.Leave(handle);
        RefuseAtOnce(*stream, "every thread is taken");
    }
}

void BoundedHttpServer::RefuseAtOnce(ConnectionStream& stream, const std::string& why) {
    // A fresh connection's socket takes these few bytes at once.
    if (!tls_) {
        stream.WriteAll(RefusalBytes(503, "Service Unavailable", kServerBusyConclusion));
    }
    LogLine(name_ + " " + stream.RemoteAddress() + " refused: " + why);
}

bool BoundedHttpServer::TakeClientFromProxy(ConnectionStream& stream,
                                            ConnectionRegistry::Handle handle,
                                            steady_clock::time_point deadline) {
    const std::string balancer = stream.RemoteAddress();
    if (!stream.TakeProxyLine(deadline)) {
        stream.WriteAll(RefusalBytes(400, "Bad Request",
                                     "Error: the balancer sent no PROXY line before the request"));
        LogLine(name_ + " " + balancer + " refused: no PROXY line from a trusted balancer");
        return false;
    }
    if (!registry_.Regroup(handle, stream.RemoteAddress())) {
        RefuseAtOnce(stream, "already " + std::to_string(settings_.connections.perAddress) +
                                 " connections from " + AddressGroup(stream.RemoteAddress()) +
                                 " (through " + balancer + ")");
        return false;
    }
    return true;
}

void BoundedHttpServer::ServeConnection(ConnectionStream& stream, ConnectionRegistry::Handle handle,
                                        steady_clock::time_point firstHeadDeadline, bool proxied) {
    if (proxied && !TakeClientFromProxy(stream, handle, firstHeadDeadline)) {
        registry_.Leave(handle);
        return;
    }
    std::string tlsProblem;
    const auto tls =
        tls_ ? stream.StartTls(tls_, firstHeadDeadline, tlsProblem) : ConnectionStream::Tls::kReady;
    if (tls == ConnectionStream::Tls::kPlainRequest) {
        stream.WriteAll(RefusalBytes(
            400, "Bad Request", "Error: this server takes encrypted connections only (https://)"));
        LogLine(name_ + " " + stream.RemoteAddress() + " refused: a plain request on the TLS port");
    } else if (tls == ConnectionStream::Tls::kFailed) {
        LogLine(name_ + " " + stream.RemoteAddress() + " TLS handshake failed: " + tlsProblem);
    } else {
        Serve(stream, handle, firstHeadDeadline);
    }
    registry_.Leave(handle);
    if (tls == ConnectionStream::Tls::kReady) stream.EndTls();
}

void BoundedHttpServer::Serve(ConnectionStream& stream, ConnectionRegistry::Handle handle,
                              steady_clock::time_point firstHeadDeadline) {
    auto headDeadline = firstHeadDeadline;
    for (size_t left = kKeepAliveRequests; left > 0 && !stopping_; --left) {
        if (left != kKeepAliveRequests) {
            registry_.BeginIdle(handle);
            const bool next = stream.WaitForRequest(seconds(settings_.keepAliveSeconds));
            if (!registry_.EndIdle(handle) || !next) return;
            headDeadline = steady_clock::now() + seconds(settings_.headSeconds);
        }
        const auto head = stream.ReadHead(headDeadline, kMaxHeadBytes);
        if (head == ConnectionStream::Head::kClosed) return;
        if (head == ConnectionStream::Head::kTooSlow) {
            stream.WriteAll(
                RefusalBytes(408, "Request Timeout", "Error: the request head came too slowly"));
            LogLine(name_ + " " + stream.RemoteAddress() +
                    " refused: request head not complete after " +
                    std::to_string(settings_.headSeconds) + " s");
            return;
        }
        if (head == ConnectionStream::Head::kTooLarge) {
            stream.WriteAll(RefusalBytes(431, "Request Header Fields Too Large",
                                         "Error: the request head is too large"));
            LogLine(name_ + " " + stream.RemoteAddress() + " refused: request head over " +
                    std::to_string(kMaxHeadBytes) + " bytes");
            return;
        }
        bool closeAsked = false;
        ServedConnection served(stream);  // the reply's handlers may mark it
        const bool written = process_request(stream, left == 1, closeAsked, nullptr);
        if (!written || closeAsked || served.CloseAnnounced()) return;
    }
}

HttpListener::HttpListener(std::string name, TestSwitches& switches,
                           const ListenerSettings& settings)
    : name_(std::move(name)), switches_(switches), http_(name_, settings) {
    http_.set_socket_options(ListenSocketOptions);
    // Bodies are refused before httplib reads them: it would hold a whole body in memory, or
    // read one it was told to skip to its end.
    http_.set_pre_routing_handler([this](const Request& request, Response& response) {
        if (!HasBody(request) || (bodyAllowed_ && bodyAllowed_(request))) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        SetRefusal(response, 413, "Error: this request takes no body");
        return httplib::Server::HandlerResponse::Handled;
    });
    http_.set_expect_100_continue_handler([this](const Request& request, Response& response) {
        if (!bodyAllowed_ || !bodyAllowed_(request)) {
            SetRefusal(response, 413, "Error: this request takes no body");
            return 413;
        }
        return 100;
    });
    // Replies the library makes itself (malformed request, unknown method or path) end the
    // connection too.
    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request&, Response& response) {
            if (!response.has_header(kConclusionHeader)) {
                response.set_header(kConclusionHeader, "Error: request refused with status " +
                                                           std::to_string(response.status));
            }
            AnnounceClose(response);
            return httplib::Server::HandlerResponse::Unhandled;
        }));
    http_.set_exception_handler(
        [this](const Request& request, Response& response, std::exception_ptr error) {
            std::string what = "unknown exception";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
                // `what` already says that nothing more is known.
            }
            LogLine(name_ + " " + PeerOf(request) + " " + request.method + " " + request.target +
                    " failed: " + what);
            // Replaces any conclusion the request had reached before the failure.
            SetRefusal(response, 500, "Error: server failure");
        });
    http_.set_post_routing_handler([this](const Request& request, Response& response) {
        if (request.path == kSwitchControlPath || BoundedHttpServer::SettingUp()) return;
        switches_.WaitReplyDelay(QueryOf(request));
        if (switches_.Current().connectionClose) AnnounceClose(response);
    });
    http_.set_logger([this](const Request& request, const Response& response) {
        if (BoundedHttpServer::SettingUp()) return;
        LogLine(name_ + " " + PeerOf(request) + " " + request.method + " " + request.target + " " +
                std::to_string(response.status) + " " +
                response.get_header_value(kConclusionHeader));
        if (response.get_header_value("Connection") == "close") CloseAfterReply();
    });
}

HttpListener::~HttpListener() { Stop(); }

void HttpListener::AllowBody(std::function<bool(const Request&)> allowed, size_t maxLength) {
    bodyAllowed_ = std::move(allowed);
    http_.set_payload_max_length(maxLength);
}

std::optional<int> HttpListener::Bind(const std::string& address, int port) {
    if (port == 0) {
        port = http_.bind_to_any_port(address);
        if (port <= 0) return std::nullopt;
    } else if (!http_.bind_to_port(address, port)) {
        return std::nullopt;
    }
    http_.WidenAcceptQueue();
    return port;
}

void HttpListener::Start(std::function<void()> onFailure) {
    http_.SetUpLibrary();
    thread_ = std::thread([this, onFailure = std::move(onFailure)] {
        if (!http_.AcceptConnections()) {
            LogLine(name_ + ": serving ended by itself");
            onFailure();
        }
    });
}

void HttpListener::Stop() {
    http_.StopAccepting();
    if (thread_.joinable()) thread_.join();
    http_.EndConnections();
}

}  // namespace vlm::server
