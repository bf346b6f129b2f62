#pragma once

#include <httplib.h>

namespace vlm::server {

// httplib keeps a connection's socket to itself, and closes a connection only when the request
// asked for it. These reach the socket for the few things a reply alone can't do. The socket is
// found by the connection's two addresses.

// Sends `count` interim "HTTP/1.1 100 Continue" replies ahead of the final reply.
void SendInterimContinues(const httplib::Request& request, int64_t count);

// Breaks the connection at once, both ways, without a reply: the peer sees it cut.
void BreakConnection(const httplib::Request& request);

// Breaks every connection accepted on the local port (shutdown: handlers blocked on a read see
// the end at once).
void BreakConnectionsOnPort(int localPort);

// Makes the reply say "Connection: close" (once).
void AnnounceClose(httplib::Response& response);

// Run after a reply is written: ends the connection when the reply said "Connection: close".
void HonourAnnouncedClose(const httplib::Request& request, const httplib::Response& response);

}  // namespace vlm::server
