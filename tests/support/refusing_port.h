#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vlm::test {

// A loopback port that is bound but never listens: every connect to it is refused at once, and
// no other program can take the port while the object lives. With `listening`, connections are
// accepted by the system and queued, and nobody ever answers them.
class RefusingPort {
public:
    explicit RefusingPort(bool listening = false)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
            (listening && ::listen(fd_, 4) < 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) < 0)
            throw std::runtime_error("refusing port: cannot bind on loopback");
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t port() const { return port_; }

    // Listening: waits up to `limit` until a connection is queued, whose client then goes on
    // to talk to nobody.
    bool WaitForConnection(std::chrono::milliseconds limit) const {
        pollfd waiting{fd_, POLLIN, 0};
        return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
    }

private:
    int fd_;
    uint16_t port_ = 0;
};

}  // namespace vlm::test
