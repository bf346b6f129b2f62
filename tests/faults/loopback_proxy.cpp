#include "faults/loopback_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace vlm::test {
namespace {

using Action = ProxyFault::Action;

// While a pause waits for Resume, the connection looks again this often.
constexpr int kPausePollMs = 5;

bool SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LoopbackProxy::LoopbackProxy(uint16_t serverPort) : serverPort_(serverPort) {
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("proxy: no pipe");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("proxy: cannot listen: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackProxy::~LoopbackProxy() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        // A thread blocked in a send to a peer that does not read is released by this.
        for (const auto& connection : connections_) {
            if (connection->client >= 0) ::shutdown(connection->client, SHUT_RDWR);
            if (connection->server >= 0) ::shutdown(connection->server, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    const char stop = 's';
    if (::write(stopPipe_[1], &stop, 1) != 1) std::perror("proxy: stop");
    acceptThread_.join();
    for (const auto& connection : connections_) connection->thread.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string LoopbackProxy::address() const { return "127.0.0.1:" + std::to_string(port_); }

void LoopbackProxy::Arm(const ProxyFault& fault) {
    std::lock_guard<std::mutex> guard(mutex_);
    fault_ = fault;
    requestBytes_ = replyBytes_ = 0;
    transcript_.clear();
    fired_ = resumed_ = false;
}

int64_t LoopbackProxy::RequestBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requestBytes_;
}

int64_t LoopbackProxy::ReplyBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return replyBytes_;
}

std::string LoopbackProxy::Transcript() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return transcript_;
}

bool LoopbackProxy::Fired() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return fired_;
}

bool LoopbackProxy::WaitUntilFired(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [this] { return fired_; });
}

void LoopbackProxy::Resume() {
    std::lock_guard<std::mutex> guard(mutex_);
    resumed_ = true;
}

void LoopbackProxy::FireLocked() {
    fired_ = true;
    changed_.notify_all();
}

void LoopbackProxy::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[0].revents != 0) return;
        if (waits[1].revents == 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ConnectTo(serverPort_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Finished connections go, so that a long test does not pile up threads.
        std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) {
            if (!c->done) return false;
            c->thread.join();
            return true;
        });
        auto& connection = connections_.emplace_back(std::make_unique<Connection>());
        connection->client = client;
        connection->server = server;
        connection->thread = std::thread([this, c = connection.get()] { Pump(*c); });
    }
}

bool LoopbackProxy::ReadsClient() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return !(fault_.action == Action::kPauseRequest && fired_ && !resumed_);
}

bool LoopbackProxy::ReadsServer(const Connection& connection) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return !connection.answered && !(fault_.action == Action::kStallReply && fired_);
}

void LoopbackProxy::Pump(Connection& connection) {
    for (;;) {
        // A paused client is not read, but its going away is noticed: the server must see the
        // connection end as it would without the proxy.
        const bool readsClient = ReadsClient();
        pollfd waits[3] = {
            {stopPipe_[0], POLLIN, 0},
            {connection.client, static_cast<short>(readsClient ? POLLIN : POLLRDHUP), 0},
            {ReadsServer(connection) ? connection.server : -1, POLLIN, 0}};
        if (::poll(waits, 3, readsClient ? -1 : kPausePollMs) < 0 && errno != EINTR) break;
        if (waits[0].revents != 0) break;
        if (waits[1].revents != 0) {
            if (!readsClient) {
                Break(connection);
                break;
            }
            if (ForwardRequest(connection) == Step::kEnd) break;
        }
        if (waits[2].revents != 0 && ForwardReply(connection) == Step::kEnd) break;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    ::close(connection.client);
    ::close(connection.server);
    connection.client = connection.server = -1;
    connection.done = true;
}

void LoopbackProxy::Break(Connection& connection) {
    ::shutdown(connection.client, SHUT_RDWR);
    ::shutdown(connection.server, SHUT_RDWR);
}

LoopbackProxy::Step LoopbackProxy::ForwardRequest(Connection& connection) {
    size_t allowed = 16384;
    std::optional<std::string> answer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool requestPoint = fault_.action == Action::kCutRequest ||
                                  fault_.action == Action::kPauseRequest ||
                                  fault_.action == Action::kAnswerInstead;
        if (requestPoint && !fired_ && requestBytes_ >= fault_.at) {
            FireLocked();
            if (fault_.action == Action::kPauseRequest) return Step::kGoOn;
            if (fault_.action == Action::kCutRequest) {
                Break(connection);
                return Step::kEnd;
            }
            connection.answered = true;
            answer = fault_.replacement;
        } else if (requestPoint && !fired_) {
            allowed = static_cast<size_t>(std::min<int64_t>(allowed, fault_.at - requestBytes_));
        }
    }
    if (answer) {
        ::shutdown(connection.server, SHUT_RDWR);
        SendAll(connection.client, answer->data(), answer->size());
    }
    char buffer[16384];
    const ssize_t got = ::recv(connection.client, buffer, allowed, 0);
    if (got <= 0) {
        // The client is done with the connection; so is the server.
        Break(connection);
        return Step::kEnd;
    }
    if (connection.answered) return Step::kGoOn;
    if (!SendAll(connection.server, buffer, static_cast<size_t>(got))) {
        Break(connection);
        return Step::kEnd;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    requestBytes_ += got;
    transcript_.append(buffer, static_cast<size_t>(got));
    return Step::kGoOn;
}

LoopbackProxy::Step LoopbackProxy::ForwardReply(Connection& connection) {
    size_t allowed = 16384;
    std::optional<std::string> replacement;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool replyPoint =
            fault_.action == Action::kCutReply || fault_.action == Action::kStallReply;
        if (replyPoint && !fired_ && replyBytes_ >= fault_.at) {
            FireLocked();
            if (fault_.action == Action::kStallReply) return Step::kGoOn;
            Break(connection);
            return Step::kEnd;
        }
        if (replyPoint && !fired_) {
            allowed = static_cast<size_t>(std::min<int64_t>(allowed, fault_.at - replyBytes_));
        } else if (fault_.action == Action::kReplaceReply && !fired_ &&
                   requestBytes_ >= fault_.at) {
            FireLocked();
            replacement = fault_.replacement;
        }
    }
    if (replacement) {
        SendAll(connection.client, replacement->data(), replacement->size());
        Break(connection);
        return Step::kEnd;
    }
    char buffer[16384];
    const ssize_t got = ::recv(connection.server, buffer, allowed, 0);
    if (got <= 0 || !SendAll(connection.client, buffer, static_cast<size_t>(got))) {
        Break(connection);
        return Step::kEnd;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    replyBytes_ += got;
    transcript_.append(buffer, static_cast<size_t>(got));
    return Step::kGoOn;
}

}  // namespace vlm::test
