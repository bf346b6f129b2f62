/*
 * Relays each connection on its own thread through Pump, which polls both sockets and hands a
 * readable side to ForwardRequest or ForwardReply. The byte counters, transcript and fired/resumed
 * flags belong to the proxy and sit behind one mutex, so a fault's point counts bytes across every
 * connection since Arm. A fault acts at most once per Arm: FireLocked sets fired_ and wakes
 * WaitUntilFired. Until the point is reached, each read is capped so that the count lands exactly
 * on `at`.
 */
#include "faults/loopback_proxy.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace vlm::test {
namespace {

using Action = ProxyFault::Action;

// While a pause waits for Resume, the connection looks again this often.
constexpr int kPausePollMs = 5;

}  // namespace

class LoopbackProxy::Connection final : public RelayedConnection {
public:
    Connection(LoopbackProxy& proxy, UniqueSocket client, UniqueSocket server)
        : RelayedConnection(std::move(client), std::move(server)) {
        // The closure holds the proxy by reference, so the proxy's state must outlive every
        // connection the relay serves.
        Serve({[this, &proxy] { proxy.Pump(*this); }});
    }

    bool answered = false;  // kAnswerInstead acted: the client's bytes are dropped
};

LoopbackProxy::LoopbackProxy(uint16_t serverPort)
    : relay_(0, 16, "127.0.0.1", serverPort, [this](UniqueSocket client, UniqueSocket server) {
          return std::make_unique<Connection>(*this, std::move(client), std::move(server));
      }) {}

std::string LoopbackProxy::address() const { return relay_.address(); }

void LoopbackProxy::Arm(const ProxyFault& fault) {
    std::lock_guard<std::mutex> guard(mutex_);
    fault_ = fault;
    // Counters, transcript and both flags are reset together, so a new fault counts from zero and
    // a new pause waits for its own Resume.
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
    // With the predicate, spurious wake-ups are absorbed, and the result is true only if the fault
    // fired before `limit`.
    return changed_.wait_for(hold, limit, [this] { return fired_; });
}

void LoopbackProxy::Resume() {
    std::lock_guard<std::mutex> guard(mutex_);
    // There is no notify here: a paused Pump polls every kPausePollMs, so it sees resumed_ within
    // one such period.
    resumed_ = true;
}

void LoopbackProxy::FireLocked() {
    fired_ = true;
    changed_.notify_all();
}

bool LoopbackProxy::ReadsClient() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Example: after Arm({kPauseRequest, 1 << 20}), the client stops being read once 1 MiB has
    // gone through, until Resume.
    return !(fault_.action == Action::kPauseRequest && fired_ && !resumed_);
}

bool LoopbackProxy::ReadsServer(const Connection& connection) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // A stall holds replies on every connection, while an answer holds only the connection it
    // replaced.
    return !connection.answered && !(fault_.action == Action::kStallReply && fired_);
}

void LoopbackProxy::Pump(Connection& connection) {
    // Ends when either side does, or when the relay stops and breaks the connection.
    for (;;) {
        // A paused client is not read, but its going away is noticed: the server must see the
        // connection end as it would without the proxy.
        const bool readsClient = ReadsClient();
        pollfd waits[2] = {
            {connection.client(), static_cast<short>(readsClient ? POLLIN : POLLRDHUP), 0},
            {ReadsServer(connection) ? connection.server() : -1, POLLIN, 0}};
        // A paused client is polled for hang-up only, with a short timeout so the loop keeps
        // re-checking ReadsClient. A -1 descriptor makes poll skip the server slot.
        if (::poll(waits, 2, readsClient ? -1 : kPausePollMs) < 0 && errno != EINTR) return;
        if (waits[0].revents != 0) {
            // Any event on a client that is not being read means it hung up or failed.
            if (!readsClient) {
                connection.Break();
                return;
            }
            if (ForwardRequest(connection) == Step::kEnd) return;
        }
        if (waits[1].revents != 0 && ForwardReply(connection) == Step::kEnd) return;
    }
}

LoopbackProxy::Step LoopbackProxy::ForwardRequest(Connection& connection) {
    size_t allowed = 16384;
    std::optional<std::string> answer;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool requestPoint = fault_.action == Action::kCutRequest ||
                                  fault_.action == Action::kPauseRequest ||
                                  fault_.action == Action::kAnswerInstead;
        // Because reads before the point are capped, the count meets `at` exactly, and the fault
        // fires on the next call. With `at` 0, it fires before the first byte.
        if (requestPoint && !fired_ && requestBytes_ >= fault_.at) {
            FireLocked();
            // No bytes are read here, so the rest of the request stays in the socket until Resume.
            if (fault_.action == Action::kPauseRequest) return Step::kGoOn;
            if (fault_.action == Action::kCutRequest) {
                connection.Break();
                return Step::kEnd;
            }
            connection.answered = true;
            answer = fault_.replacement;
        } else if (requestPoint && !fired_) {
            // Example: at 1048576 with 1048000 bytes sent, this read takes at most 576 bytes.
            allowed = static_cast<size_t>(std::min<int64_t>(allowed, fault_.at - requestBytes_));
        }
    }
    if (answer) {
        ::shutdown(connection.server(), SHUT_RDWR);
        SendAll(connection.client(), *answer);
    }
    char buffer[16384];
    const ssize_t got = ::recv(connection.client(), buffer, allowed, 0);
    if (got <= 0) {
        // The client is done with the connection; so is the server.
        connection.Break();
        return Step::kEnd;
    }
    // Once answered, the client's bytes are read only to be dropped: they are neither counted nor
    // transcribed.
    if (connection.answered) return Step::kGoOn;
    if (!SendAll(connection.server(), {buffer, static_cast<size_t>(got)})) {
        connection.Break();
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
            connection.Break();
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
        SendAll(connection.client(), *replacement);
        connection.Break();
        return Step::kEnd;
    }
    char buffer[16384];
    const ssize_t got = ::recv(connection.server(), buffer, allowed, 0);
    if (got <= 0 || !SendAll(connection.client(), {buffer, static_cast<size_t>(got)})) {
        connection.Break();
        return Step::kEnd;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    replyBytes_ += got;
    transcript_.append(buffer, static_cast<size_t>(got));
    return Step::kGoOn;
}

}  // namespace vlm::test
