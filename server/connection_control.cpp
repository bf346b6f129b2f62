/*
 * Finds the operating-system socket behind an httplib request and writes on it or shuts it down.
 * It scans this process's descriptors in /proc/self/fd and matches each socket's peer and local
 * numeric address and port against those recorded in the request. The scan runs anew on each call,
 * costs two lookups per descriptor, and the first match wins.
 */
#include "server/connection_control.h"

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/server_log.h"

namespace vlm::server {
namespace {

constexpr char kInterimContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// The numeric host and port of a socket address, as httplib reports them in a request.
bool SameEndpoint(const sockaddr_storage& address, socklen_t length, const std::string& host,
                  int port) {
    char hostText[NI_MAXHOST];
    char portText[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, hostText, sizeof hostText,
                    portText, sizeof portText, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return false;
    }
    return host == hostText && port == std::atoi(portText);
}

bool IsConnectionOf(int fd, const httplib::Request& request) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // Descriptors that are not connected sockets fail getpeername and are passed over.
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
           getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
           SameEndpoint(peer, peerLength, request.remote_addr, request.remote_port) &&
           SameEndpoint(local, localLength, request.local_addr, request.local_port);
}

// The sockets of this process that `wanted` picks.
std::vector<int> FindSockets(const std::function<bool(int fd)>& wanted) {
    std::vector<int> found;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        LogLine(std::string("cannot list /proc/self/fd: ") + std::strerror(errno));
        return found;
    }
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        // The directory's own descriptor, opened for this listing, is left out.
        if (fd != dirfd(fds) && wanted(fd)) found.push_back(fd);
    }
    closedir(fds);
    return found;
}

std::optional<int> ConnectionSocket(const httplib::Request& request) {
    // With no remote address there is nothing to match, so the scan is skipped.
    if (request.remote_addr.empty()) return std::nullopt;  // the request line didn't parse
    const auto found = FindSockets([&](int fd) { return IsConnectionOf(fd, request); });
    if (found.empty()) return std::nullopt;
    return found.front();
}

}  // namespace

void SendInterimContinues(const httplib::Request& request, int64_t count) {
    if (count <= 0) return;
    const auto fd = ConnectionSocket(request);
    if (!fd) {
        LogLine("interim reply not sent: connection not found");
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        // The terminating NUL is not sent. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        // The first failure stops the remaining replies.
        if (send(*fd, kInterimContinue, sizeof kInterimContinue - 1, MSG_NOSIGNAL) < 0) {
            LogLine(std::string("interim reply not sent: ") + std::strerror(errno));
            return;
        }
    }
}

void BreakConnection(const httplib::Request& request) {
    // Only shutdown, not close: the descriptor stays httplib's to close, and its reads and writes
    // now fail at once.
    if (const auto fd = ConnectionSocket(request)) shutdown(*fd, SHUT_RDWR);
}

}  // namespace vlm::server
