#include "fuzz/replying_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "worker/transfer_worker.h"

namespace vlm::fuzz {
namespace {

// Long enough never to fire on a loaded machine: the peer never makes the client wait.
constexpr std::chrono::milliseconds kTimeout{10000};

}  // namespace

ReplyingPeer::ReplyingPeer(CServiceClient& client, std::string_view reply) {
    int ends[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
    farEnd_ = ends[1];
    // The whole reply must fit into the pair's buffer at once (-max_len keeps it small); a
    // send that would wait is a fault of the harness, not a hang.
    const int bufferSize = static_cast<int>(reply.size()) + 65536;
    ::setsockopt(farEnd_, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    while (!reply.empty()) {
        const ssize_t sent =
            ::send(farEnd_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Require(sent > 0, "the reply does not fit into the socketpair");
        reply.remove_prefix(static_cast<size_t>(sent));
    }
    ::shutdown(farEnd_, SHUT_WR);
    auto socket = std::make_unique<TcpSocket>();
    Require(socket->Adopt(ends[0], kTimeout), "adopting the socketpair");
    client.m_pSocket = std::move(socket);
    client.m_dwFlags |= CServiceClient::FLAG_CONNECTED;
}

ReplyingPeer::~ReplyingPeer() { ::close(farEnd_); }

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void RequireWithinLimits(const FuzzedCommand& command) {
    Require(command.file.serverFileId.size() <= kMaxServerFileId, "file id length");
    Require(command.file.conclusionText.size() <= kMaxConclusionText, "conclusion length");
    Require(command.ledger.Snapshot().statusText.size() <= kMaxStatusText, "status length");
}

}  // namespace vlm::fuzz
