#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vlm::test {
namespace {

// Far longer than any exchange of a passing test takes, even on a loaded machine.
constexpr int kWaitLimitMs = 20000;

size_t AnnouncedLength(const std::string& head) {
    const std::string name = "Content-Length: ";
    const size_t at = head.find(name);
    if (at == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoull(head.c_str() + at + name.size(), nullptr, 10));
}

void SendWhole(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client has gone; the test judges what it received
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerExchange> script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || stopFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listenFd_, 8) < 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        throw std::runtime_error("scripted peer: cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    for (const int fd : {connectionFd_, listenFd_, stopFd_})
        if (fd >= 0) ::close(fd);
}

std::string ScriptedPeer::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ScriptedPeer::Requests() {
    std::unique_lock<std::mutex> guard(mutex_);
    played_.wait_for(guard, std::chrono::milliseconds(kWaitLimitMs), [this] { return done_; });
    return requests_;
}

bool ScriptedPeer::WaitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (::poll(fds, 2, kWaitLimitMs) <= 0) return false;
    return fds[1].revents == 0;
}

bool ScriptedPeer::ReadRequest(int fd, std::string& request) const {
    size_t wanted = std::string::npos;  // known once the head is complete
    char buffer[4096];
    while (request.size() < wanted) {
        if (!WaitReadable(fd)) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.append(buffer, static_cast<size_t>(n));
        const size_t headEnd = request.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos)
            wanted = headEnd + 4 + AnnouncedLength(request.substr(0, headEnd + 4));
    }
    return true;
}

void ScriptedPeer::SendReply(const PeerExchange& exchange) const {
    for (size_t i = 0; i < exchange.replyParts.size(); ++i) {
        if (i > 0 && exchange.pauseBetweenParts.count() > 0) {
            pollfd stop{stopFd_, POLLIN, 0};
            if (::poll(&stop, 1, static_cast<int>(exchange.pauseBetweenParts.count())) != 0) return;
        }
        SendWhole(connectionFd_, exchange.replyParts[i]);
    }
}

void ScriptedPeer::Run() {
    for (const PeerExchange& exchange : script_) {
        if (connectionFd_ < 0) {
            if (!WaitReadable(listenFd_)) break;
            connectionFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connectionFd_ < 0) break;
            const int on = 1;
            ::setsockopt(connectionFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        std::string request;
        const bool complete = !exchange.readRequest || ReadRequest(connectionFd_, request);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(request);
        }
        if (complete) SendReply(exchange);
        if (!complete || exchange.closeAfter) {
            ::close(connectionFd_);
            connectionFd_ = -1;
        }
    }
    std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
    played_.notify_all();
}

}  // namespace vlm::test
