/*
 * Keeps, per thread, the ServedConnection marking the connection being served, and lets a
 * request's handlers act on that connection through free functions. Each function checks the
 * thread-local pointer first, so a call made outside a ServedConnection's lifetime does nothing.
 */
#include "server/http/connection_control.h"

#include <string>

#include "server/base/server_log.h"
#include "server/http/connection_stream.h"

namespace vlm::server {
namespace {

constexpr char kInterimContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// The constructor sets it and the destructor clears it, so it is null between connections.
thread_local ServedConnection* served = nullptr;

}  // namespace

ServedConnection::ServedConnection(ConnectionStream& stream) : stream_(stream) { served = this; }

ServedConnection::~ServedConnection() { served = nullptr; }

void SendInterimContinues(int64_t count) {
    if (!served) return;
    // Stops at the first failed write, as any later reply would go down the same failed stream.
    for (int64_t i = 0; i < count; ++i) {
        if (!served->Stream().WriteAll(kInterimContinue)) {
            LogLine(served->Stream().RemoteAddress() + ": interim reply not sent");
            return;
        }
    }
}

void BreakConnection() {
    if (served) served->Stream().Break();
}

void CloseAfterReply() {
    if (served) served->AnnounceClose();
}

std::string ServedPeer() { return served ? served->Stream().RemoteAddress() : std::string(); }

}  // namespace vlm::server
