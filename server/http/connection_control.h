#pragma once

#include <cstdint>
#include <string>

namespace vlm::server {

class ConnectionStream;

// What a request's handlers may do to the connection the request came on, beyond their reply:
// the connection this thread serves a request of (ServedConnection). Outside of one (the request
// that sets httplib up), the functions below do nothing.

// Marks `stream` as the connection whose request this thread serves, for as long as it lives.
class ServedConnection {
public:
    explicit ServedConnection(ConnectionStream& stream);
    ~ServedConnection();
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;

    ConnectionStream& Stream() { return stream_; }
    // Whether the connection is to end after the reply (CloseAfterReply).
    bool CloseAnnounced() const { return closeAnnounced_; }
    void AnnounceClose() { closeAnnounced_ = true; }

private:
    ConnectionStream& stream_;
    bool closeAnnounced_ = false;
};

// Sends `count` interim "HTTP/1.1 100 Continue" replies ahead of the final reply, through the
// connection itself (inside TLS on an encrypted one).
void SendInterimContinues(int64_t count);

// Breaks the connection at once, both ways, without a reply: the peer sees it cut.
void BreakConnection();

// The connection ends once the reply is written.
void CloseAfterReply();

// The client's address (from a trusted balancer's PROXY line, where there is one); empty
// outside of a connection.
std::string ServedPeer();

}  // namespace vlm::server
