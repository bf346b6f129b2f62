#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "server/http/connection_registry.h"
#include "server/http/connection_threads.h"
#include "server/http/http_library.h"
#include "server/http/test_switches.h"

namespace vlm::server {

struct ListenerSettings {
    int keepAliveSeconds = 65;  // idle time of a kept-alive connection
    int headSeconds = 5;        // for a whole request head, from its first byte
    ConnectionLimits connections;
    // Load balancers (canonical addresses, CanonicalAddress) whose connections begin with a
    // PROXY line naming the client: the client's address then counts and is logged instead.
    std::vector<std::string> trustedProxies;
};

class ConnectionStream;

// httplib's server with its connections accepted and served here: each connection is admitted
// by the registry as it is accepted (or refused at once, before its TLS handshake, so that
// connections over a limit cost no thread), waits in a bounded queue for a thread, has its
// handshake and every request head read whole against the head deadline and a size limit, and,
// kept alive, waits for its next request as long as the keep-alive time allows.
// Of httplib (Debian's libcpp-httplib-dev 0.11.4+ds-1+deb12u1) this takes only the routing and
// the request handling: bind_to_port leaves the listening socket in the protected svr_sock_,
// which this accepts on itself, and the protected process_request serves one request read from
// a stream.
class BoundedHttpServer : public httplib::Server {
public:
    BoundedHttpServer(std::string name, const ListenerSettings& settings);
    ~BoundedHttpServer() override;

    ConnectionRegistry& Connections() { return registry_; }
    // After binding: a queue of connections waiting to be accepted as long as the system allows
    // (httplib asks for 5), so that a burst of them is taken at once, to be served or refused.
    void WidenAcceptQueue();
    // True while the request that sets httplib up is served (it is not logged).
    static bool SettingUp();
    // Serves one request from memory, before any connection thread runs: httplib builds its
    // lookup tables on first use, which a thread sanitizer, blind inside the library, would
    // otherwise report as a race between the first two requests.
    void SetUpLibrary();
    // Every connection from now on is encrypted with `context` (owned by the caller, kept for
    // the server's life).
    void UseTls(SSL_CTX* context) { tls_ = context; }
    // Accepts connections on the bound socket until StopAccepting (true) or until the socket
    // fails (false).
    bool AcceptConnections();
    // Ends AcceptConnections, or makes it end as it starts.
    void StopAccepting();
    // Breaks the open connections and waits for their threads to end; none is accepted after.
    void EndConnections();

private:
    // A connection just accepted: queued for a thread, or refused.
    void Admit(int fd);
    // Refuses a connection before a byte of it is read: a plain one is told why, an encrypted
    // one (which would need a handshake to read anything) is closed.
    void RefuseAtOnce(ConnectionStream& stream, const std::string& why);
    // The process is out of file descriptors: waits a moment for a connection and takes it if
    // some have come free meanwhile, else refuses it with the spare one, let go for the instant,
    // so that it is not left unanswered in the queue. Without a connection (or a spare) this
    // waits, so that accepting never turns into trying again and again at once.
    void AcceptOutOfDescriptors();
    // One admitted connection, on its thread: the handshake and its requests, the first head
    // due by `firstHeadDeadline`.
    void ServeConnection(ConnectionStream& stream, ConnectionRegistry::Handle handle,
                         std::chrono::steady_clock::time_point firstHeadDeadline, bool proxied);
    // A balancer's connection: its client, from the PROXY line, takes its place in the
    // registry. False when the connection was refused instead.
    bool TakeClientFromProxy(ConnectionStream& stream, ConnectionRegistry::Handle handle,
                             std::chrono::steady_clock::time_point deadline);
    // The requests of a connection once it is set up.
    void Serve(ConnectionStream& stream, ConnectionRegistry::Handle handle,
               std::chrono::steady_clock::time_point firstHeadDeadline);

    std::string name_;
    ListenerSettings settings_;
    ConnectionRegistry registry_;
    ConnectionThreads threads_;
    UniqueFd spare_;
    std::atomic<bool> stopping_{false};
    SSL_CTX* tls_ = nullptr;
};

// One HTTP listener (the upload server or the web host), set up the same way for both: bounded
// connections and request heads, no request body but those the installer allows, one log line
// per request, "Connection: close" honoured, and the delay and close switches.
class HttpListener {
public:
    // `name` begins its log lines.
    HttpListener(std::string name, TestSwitches& switches, const ListenerSettings& settings);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // For the routes and handlers only: the listener serves them (Bind, Start), never httplib's
    // own listen.
    httplib::Server& Http() { return http_; }
    // Serves encrypted connections only (see BoundedHttpServer::UseTls).
    void UseTls(SSL_CTX* context) { http_.UseTls(context); }
    ConnectionRegistry& Connections() { return http_.Connections(); }
    // Which requests may carry a body (it is streamed to their handler), of up to `maxLength`
    // bytes; any other request with a body is refused before a byte of it is read. None by
    // default.
    void AllowBody(std::function<bool(const httplib::Request&)> allowed, size_t maxLength);
    // Binds to the address; port 0 takes a free port. The bound port, or nullopt.
    std::optional<int> Bind(const std::string& address, int port);
    // Serves on a thread of its own until Stop; `onFailure` runs when serving ends by itself.
    void Start(std::function<void()> onFailure);
    // Stops accepting, breaks the open connections (an upload in progress keeps what arrived as
    // its partial copy) and waits for their handlers to end.
    void Stop();

private:
    std::string name_;
    TestSwitches& switches_;
    BoundedHttpServer http_;
    std::function<bool(const httplib::Request&)> bodyAllowed_;
    std::thread thread_;
};

// The file descriptors one listener may hold with `connections` open: each one's socket, a file
// it stores or sends and, for an instant, that file's folder; and the listener's own socket and
// spare.
constexpr int64_t ListenerDescriptors(int connections) { return 3 * int64_t{connections} + 2; }

inline constexpr time_t kReadTimeoutSeconds = 20;
// Longer than any request head of the service; a longer one is refused.
inline constexpr size_t kMaxHeadBytes = 64 * 1024;

// The control request's path; it is exempt from the switches it sets.
inline constexpr char kSwitchControlPath[] = "/vlm-test/switches";

// The conclusion of a 503: the server can't take the request now, and the client may send it
// again later.
inline constexpr char kServerBusyConclusion[] = "Error: the server is busy, try again later";

// Makes `response` a refusal with `conclusion`, replacing whatever it held: no body, and the
// connection ends after it.
void SetRefusal(httplib::Response& response, int status, const std::string& conclusion);

// Makes the reply say "Connection: close" (once); the connection ends after it.
void AnnounceClose(httplib::Response& response);

// The request's query: what follows the "?" of its target, as sent; empty without one.
std::string QueryOf(const httplib::Request& request);

}  // namespace vlm::server
