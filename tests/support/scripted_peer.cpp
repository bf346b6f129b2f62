#include "support/scripted_peer.h"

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

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerExchange> script)
    : script_(std::move(script)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    if (!stop_.Valid()) throw std::runtime_error("scripted peer: no event");
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.Get(), &one, sizeof one);
    thread_.join();
}

std::vector<std::string> ScriptedPeer::Requests() {
    std::unique_lock<std::mutex> guard(mutex_);
    played_.wait_for(guard, std::chrono::milliseconds(kWaitLimitMs), [this] { return done_; });
    return requests_;
}

bool ScriptedPeer::WaitReadable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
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
            pollfd stop{stop_.Get(), POLLIN, 0};
            if (::poll(&stop, 1, static_cast<int>(exchange.pauseBetweenParts.count())) != 0) return;
        }
        // A client that has gone is no failure here: the test judges what it received.
        SendAll(connection_.Get(), exchange.replyParts[i]);
    }
}

void ScriptedPeer::Run() {
    for (const PeerExchange& exchange : script_) {
        if (!connection_.Valid()) {
            if (!WaitReadable(listener_.fd())) break;
            connection_ = listener_.Accept();
            if (!connection_.Valid()) break;
            SetNoDelay(connection_.Get());
        }
        std::string request;
        const bool complete = !exchange.readRequest || ReadRequest(connection_.Get(), request);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            requests_.push_back(request);
        }
        if (complete) SendReply(exchange);
        if (!complete || exchange.closeAfter) connection_.Reset();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    done_ = true;
    played_.notify_all();
}

}  // namespace vlm::test
