#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vlm {

// An open stream connection to the service, plain or encrypted: what an exchange needs of it.
// Every wait is bounded by the time-out the connection was opened with.
class Connection {
public:
    virtual ~Connection() = default;

    // Hands up to `length` bytes to the connection. Returns the count taken, or -1 on an error
    // or a time-out.
    virtual ssize_t Send(const void* data, size_t length) = 0;

    // Puts on the wire what Send has taken but holds back; false when that failed (LastError
    // says why).
    virtual bool Flush() = 0;

    // Reads up to `length` bytes. Returns the count read, 0 when the peer has closed, -1 on an
    // error or a time-out.
    virtual ssize_t Receive(void* data, size_t length) = 0;

    // Whether a connection kept open between two exchanges can still carry the next one: false
    // when the peer has closed or reset it, or has sent bytes nobody asked for (it then no
    // longer stands at a reply boundary). Never waits.
    virtual bool IsReusable() = 0;

    // errno of the last failed call; ETIMEDOUT when a wait ran out.
    virtual int LastError() const = 0;

    // Ends the connection and closes it.
    virtual void Close() = 0;

    // Breaks a wait of another thread on this connection at once: its send or receive fails.
    // The connection stays open until Close. Safe to call from any thread while the owner is
    // not connecting or closing.
    virtual void Interrupt() const = 0;
};

}  // namespace vlm
