#pragma once

// The system's stream sockets, as the connection units use them: BSD sockets on POSIX, Winsock
// on Windows. Error codes are errno values on both: Winsock's own codes are turned into the
// errno values of the same meaning (ECONNREFUSED, ETIMEDOUT, EWOULDBLOCK, ...), and a code with
// no such value is kept as Winsock's (SocketErrorText words both).

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vlm {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
using SocketPoll = WSAPOLLFD;
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
using SocketPoll = pollfd;
#endif

// Makes the system's sockets usable in this process (once; later calls do nothing). False, with
// the reason in SocketErrorText(LastSocketError()), when they cannot be.
bool StartSockets();

// A new stream socket of `family`, non-blocking, not inherited by child processes; kNoSocket on
// a failure (LastSocketError says why).
NativeSocket OpenStreamSocket(int family);
void CloseSocket(NativeSocket socket);
// The next connection queued on a listening socket, with the listener's blocking mode and, like
// every socket here, not inherited by child processes; kNoSocket on a failure.
NativeSocket AcceptConnection(NativeSocket listener);
// Ends both directions; a thread waiting on the socket wakes up with a failure.
void ShutdownSocket(NativeSocket socket);

// The errno value of the calling thread's last failed socket call.
int LastSocketError();
// The words for such a code.
std::string SocketErrorText(int error);
// Whether a failed call would only have had to wait (EAGAIN, EWOULDBLOCK, EINPROGRESS).
bool WouldBlock(int error);

// 0 or the error.
int SetBlocking(NativeSocket socket, bool blocking);
// Bounds every later blocking send and receive; 0 or the error.
int SetSocketTimeouts(NativeSocket socket, std::chrono::milliseconds timeout);
// Sends each block at once; 0 or the error.
int SetNoDelay(NativeSocket socket);

// Starts a connect of a non-blocking socket: 0 when it connected at once, EINPROGRESS while it
// is under way, else the error.
int StartConnect(NativeSocket socket, const sockaddr* address, socklen_t length);
// The outcome of a connect that poll reports done: 0 or its error.
int ConnectOutcome(NativeSocket socket);

// As send(2), never raising a signal for a peer that has gone; -1 with LastSocketError.
ssize_t SendSome(NativeSocket socket, const void* data, size_t length);
// As recv(2); -1 with LastSocketError.
ssize_t ReceiveSome(NativeSocket socket, void* data, size_t length);
// Whether bytes wait to be read, without reading them and without waiting: 1 when some do, 0
// when the peer has closed, -1 when nothing waits (LastSocketError is EWOULDBLOCK) or on an error.
int PeekWaiting(NativeSocket socket);

// Of a failed getaddrinfo: whether the name has no address (as opposed to a lookup that could
// not be made), and the resolver's words for it.
bool IsNameNotFound(int lookupResult);
std::string LookupErrorText(int lookupResult);

// poll(2) over sockets: the count of sockets with events, 0 at the time-out, -1 on an error.
int PollSockets(SocketPoll* sockets, size_t count, int timeoutMs);
inline constexpr short kPollIn = POLLIN;
inline constexpr short kPollOut = POLLOUT;

}  // namespace vlm
