/*
 * Runs a scripted HTTP server on a background thread: the constructor starts Run, which walks the
 * script, accepting a connection when none is open, reading one request, recording it and sending
 * the reply parts. requests_ and done_ are shared with the test thread under mutex_, and Requests
 * waits on played_ until Run marks the script played. The destructor sets stopping_, which every
 * wait and pause checks every kStopCheck, then joins, so a peer left waiting shuts down within
 * about that interval.
 */
#include "support/scripted_peer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vlm::test {
namespace {

// Far longer than any exchange of a passing test takes, even on a loaded machine.
constexpr int kWaitLimitMs = 20000;
// How often a wait looks whether the peer is stopping.
constexpr std::chrono::milliseconds kStopCheck{20};

size_t AnnouncedLength(const std::string& head) {
    const std::string name = "Content-Length: ";
    const size_t at = head.find(name);
    // No Content-Length means no body is expected.
    if (at == std::string::npos) return 0;
    // strtoull stops at the CR, so "Content-Length: 42\r\n" gives 42.
    return static_cast<size_t>(std::strtoull(head.c_str() + at + name.size(), nullptr, 10));
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerExchange> script) : script_(std::move(script)) {
    // The thread starts in the body, after every member, including listener_, is built.
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // The flag is atomic, so Run's waits see it on their next check without a lock.
    stopping_ = true;
    thread_.join();
}

std::vector<std::string> ScriptedPeer::Requests() {
    std::unique_lock<std::mutex> guard(mutex_);
    // The wait is bounded; whatever was recorded so far is returned even when the limit passes
    // first.
    played_.wait_for(guard, std::chrono::milliseconds(kWaitLimitMs), [this] { return done_; });
    return requests_;
}

bool ScriptedPeer::WaitReadable(NativeSocket socket) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (!stopping_ && std::chrono::steady_clock::now() < limit) {
        // Short slices keep stopping_ checked every 20 ms within the overall limit.
        if (test::WaitReadable(socket, static_cast<int>(kStopCheck.count()))) return true;
    }
    return false;
}

bool ScriptedPeer::Pause(std::chrono::milliseconds pause) const {
    const auto end = std::chrono::steady_clock::now() + pause;
    while (!stopping_) {
        const auto left = end - std::chrono::steady_clock::now();
        // A zero pause returns true at once without sleeping.
        if (left <= left.zero()) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, kStopCheck));
    }
    return false;
}

bool ScriptedPeer::ReadRequest(NativeSocket socket, std::string& request) const {
    // npos keeps the loop reading until the head is complete and the full size is known.
    size_t wanted = std::string::npos;  // known once the head is complete
    char buffer[4096];
    while (request.size() < wanted) {
        if (!WaitReadable(socket)) return false;
        const ssize_t n = ReceiveSome(socket, buffer, sizeof buffer);
        if (n <= 0) return false;
        request.append(buffer, static_cast<size_t>(n));
        const size_t headEnd = request.find("\r\n\r\n");
        // wanted is set once; for example, a 100-byte head announcing Content-Length 5 gives 105.
        if (wanted == std::string::npos && headEnd != std::string::npos)
            wanted = headEnd + 4 + AnnouncedLength(request.substr(0, headEnd + 4));
    }
    return true;
}

void ScriptedPeer::SendReply(const PeerExchange& exchange) const {
    for (size_t i = 0; i < exchange.replyParts.size(); ++i) {
        // The pause comes only between parts, never before the first.
        if (i > 0 && !Pause(exchange.pauseBetweenParts)) return;
        // A client that has gone is no failure here: the test judges what it received.
        SendAll(connection_.Get(), exchange.replyParts[i]);
    }
}

void ScriptedPeer::Run() {
    for (const PeerExchange& exchange : script_) {
        if (!connection_.Valid()) {
            // No connection within the limit, or a stop, ends the script early; done_ is still set
            // below.
            if (!WaitReadable(listener_.socket())) break;
            connection_ = listener_.Accept();
            if (!connection_.Valid()) break;
            SetNoDelay(connection_.Get());
        }
        std::string request;
        // With readRequest false, nothing is read, the recorded request is empty and the reply
        // goes out at once.
        const bool complete = !exchange.readRequest || ReadRequest(connection_.Get(), request);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // A partial request is recorded too, so a test sees exactly what arrived before the
            // client closed.
            requests_.push_back(request);
        }
        if (complete) SendReply(exchange);
        // After an incomplete read the connection is dropped, and the next exchange waits for a
        // new one.
        if (!complete || exchange.closeAfter) connection_.Reset();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // done_ is set under the lock, so the predicate in Requests cannot miss it.
    done_ = true;
    played_.notify_all();
}

}  // namespace vlm::test
