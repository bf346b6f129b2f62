#pragma once

#include <httplib.h>

namespace vlm::server {

// httplib keeps a connection's socket to itself. These reach the socket for the few things a reply alone can't do. The socket is
// found by the connection's two addresses.

// Sends `count` interim "HTTP/1.1 100 Continue" replies ahead of the final reply.
void SendInterimContinues(const httplib::Request& request, int64_t count);

// Breaks the connection at once, both ways, without a reply: the peer sees it cut.
void BreakConnection(const httplib::Request& request);

}  // namespace vlm::server
