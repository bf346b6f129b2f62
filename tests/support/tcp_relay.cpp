#include "support/tcp_relay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vlm::test {

RelayedConnection::RelayedConnection(UniqueFd client, UniqueFd server)
    : client_(std::move(client)), server_(std::move(server)) {}

void RelayedConnection::Break() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (client_.Valid()) ::shutdown(client_.Get(), SHUT_RDWR);
    if (server_.Valid()) ::shutdown(server_.Get(), SHUT_RDWR);
}

void RelayedConnection::Serve(std::vector<std::function<void()>> tasks) {
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = tasks.size();
    for (auto& task : tasks) {
        threads_.emplace_back([this, task = std::move(task)] {
            task();
            std::lock_guard<std::mutex> guard(mutex_);
            if (--running_ > 0) return;
            client_.Reset();
            server_.Reset();
        });
    }
}

bool RelayedConnection::Finished() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_ == 0;
}

void RelayedConnection::Join() {
    for (std::thread& thread : threads_) thread.join();
}

TcpRelay::TcpRelay(uint16_t listenPort, int backlog, std::string targetHost, uint16_t targetPort,
                   MakeConnection make)
    : listener_(backlog, listenPort),
      targetHost_(std::move(targetHost)),
      targetPort_(targetPort),
      make_(std::move(make)),
      stop_(::eventfd(0, EFD_CLOEXEC)) {
    if (!stop_.Valid())
        throw std::runtime_error(std::string("relay: no event: ") + std::strerror(errno));
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TcpRelay::~TcpRelay() {
    const uint64_t one = 1;
    if (::write(stop_.Get(), &one, sizeof one) != sizeof one) std::perror("relay: stop");
    acceptThread_.join();
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& connection : connections_) connection->Break();
    Reap(true);
}

void TcpRelay::AcceptLoop() {
    for (;;) {
        pollfd waits[2] = {{stop_.Get(), POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[0].revents != 0) return;
        if (waits[1].revents == 0) continue;
        UniqueFd client = listener_.Accept();
        if (!client.Valid()) continue;
        UniqueFd server;
        try {
            server = ConnectTo(targetHost_, targetPort_);
        } catch (const std::runtime_error&) {
            // The client meets the refusal as a connection closed before any byte.
            continue;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Finished connections go, so that a long run does not pile up threads.
        Reap(false);
        connections_.push_back(make_(std::move(client), std::move(server)));
    }
}

void TcpRelay::Reap(bool everyOne) {
    std::erase_if(connections_, [everyOne](const std::unique_ptr<RelayedConnection>& connection) {
        if (!everyOne && !connection->Finished()) return false;
        connection->Join();
        return true;
    });
}

}  // namespace vlm::test
