#include "server/http_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/service_headers.h"
#include "server/connection_stream.h"
#include "server/connection_threads.h"
#include "server/server_log.h"

namespace vlm::server {
namespace {

using namespace std::chrono;
using httplib::Request;
using httplib::Response;

constexpr time_t kWriteTimeoutSeconds = 20;
constexpr size_t kKeepAliveRequests = 100;
// httplib's own limit on a body it reads, behind the refusal of every body not allowed: it would
// read (and drop) a longer body to its end.
constexpr size_t kLibraryBodyLimit = 64 * 1024;
// Threads beyond the connection limit: they refuse the connections over it.
constexpr size_t kRefusingThreads = 8;

// Set while a connection's thread serves one request: the reply ends the connection.
thread_local bool* closeAfterReply = nullptr;
thread_local bool settingUp = false;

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
    : name_(std::move(name)), settings_(settings), registry_(settings.connections) {
    const size_t threads = static_cast<size_t>(settings.connections.total) + kRefusingThreads;
    new_task_queue = [threads] { return new ConnectionThreads(threads); };
    set_payload_max_length(kLibraryBodyLimit);
    set_keep_alive_max_count(kKeepAliveRequests);
    set_keep_alive_timeout(settings.keepAliveSeconds);
    set_read_timeout(kReadTimeoutSeconds);
    set_write_timeout(kWriteTimeoutSeconds);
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

void BoundedHttpServer::CloseAfterReply() {
    if (closeAfterReply) *closeAfterReply = true;
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(sock, seconds(kReadTimeoutSeconds), seconds(kWriteTimeoutSeconds));
    const auto admission = registry_.Admit(sock, stream.RemoteAddress());
    if (admission.closedToMakeRoom > 0) {
        LogLine(name_ + " " + stream.RemoteAddress() + ": closed " +
                std::to_string(admission.closedToMakeRoom) +
                " idle kept-alive connection(s) to make room");
    }
    // Encrypted, even a refusal goes inside TLS: the client would read nothing else.
    std::string tlsProblem;
    const bool answered =
        admission.handle || admission.refusal != ConnectionRegistry::Refusal::kStopping;
    const auto tls =
        tls_ && answered
            ? stream.StartTls(tls_, steady_clock::now() + seconds(settings_.headSeconds),
                              tlsProblem)
            : ConnectionStream::Tls::kReady;
    if (tls == ConnectionStream::Tls::kPlainRequest) {
        stream.WriteAll(RefusalBytes(
            400, "Bad Request", "Error: this server takes encrypted connections only (https://)"));
        LogLine(name_ + " " + stream.RemoteAddress() + " refused: a plain request on the TLS port");
    } else if (tls == ConnectionStream::Tls::kFailed) {
        LogLine(name_ + " " + stream.RemoteAddress() + " TLS handshake failed: " + tlsProblem);
    } else if (admission.handle) {
        Serve(stream, *admission.handle);
    } else if (admission.refusal != ConnectionRegistry::Refusal::kStopping) {
        const bool perAddress = admission.refusal == ConnectionRegistry::Refusal::kPerAddress;
        stream.WriteAll(
            RefusalBytes(503, "Service Unavailable", "Error: the server is busy, try again later"));
        LogLine(name_ + " " + stream.RemoteAddress() + " refused: already " +
                std::to_string(perAddress ? settings_.connections.perAddress
                                          : settings_.connections.total) +
                " connections" + (perAddress ? " from this address" : ""));
    }
    if (admission.handle) registry_.Leave(*admission.handle);
    if (tls_ && tls == ConnectionStream::Tls::kReady) stream.EndTls();
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

void BoundedHttpServer::Serve(ConnectionStream& stream, ConnectionRegistry::Handle handle) {
    // A new connection sends its first request at once.
    auto headStart = steady_clock::now();
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (left != keep_alive_max_count_) {
            registry_.BeginIdle(handle);
            const bool next = stream.WaitForRequest(seconds(settings_.keepAliveSeconds));
            if (!registry_.EndIdle(handle) || !next) return;
            headStart = steady_clock::now();
        }
        const auto head =
            stream.ReadHead(headStart + seconds(settings_.headSeconds), kMaxHeadBytes);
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
        bool closeAnnounced = false;
        closeAfterReply = &closeAnnounced;
        const bool written = process_request(stream, left == 1, closeAsked, nullptr);
        closeAfterReply = nullptr;
        if (!written || closeAsked || closeAnnounced) return;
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
            LogLine(name_ + " " + request.method + " " + request.target + " failed: " + what);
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
        LogLine(name_ + " " + request.remote_addr + " " + request.method + " " + request.target +
                " " + std::to_string(response.status) + " " +
                response.get_header_value(kConclusionHeader));
        if (response.get_header_value("Connection") == "close")
            BoundedHttpServer::CloseAfterReply();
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
        const bool stopped = http_.listen_after_bind();
        ended_ = true;
        if (!stopped) {
            LogLine(name_ + ": serving ended by itself");
            onFailure();
        }
    });
    // A stop before the loop runs would be lost, so wait for it to run.
    while (!http_.is_running() && !ended_) {
        std::this_thread::sleep_for(milliseconds(1));
    }
}

void HttpListener::Stop() {
    http_.stop();
    http_.Connections().CloseAll();
    if (thread_.joinable()) thread_.join();
}

}  // namespace vlm::server
