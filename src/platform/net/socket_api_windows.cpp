/*
 * Implements the socket layer over Winsock: the library is started once per process, errors leave
 * through AsErrno so callers mostly see errno values, and the calls Winsock shapes differently
 * (int lengths, DWORD time-outs, no MSG_DONTWAIT, a shutdown that does not wake a waiting receive)
 * are made to behave as the POSIX ones do.
 */
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/net/socket_api.h"
#include "platform/system_error.h"

namespace vlm {
namespace {

// The result of the one WSAStartup call, kept so every later StartSockets can report it again.
int g_startError = 0;

// Winsock's codes as the errno values of the same meaning.
int AsErrno(int error) {
    // A code not listed is returned as Winsock's own.
    switch (error) {
        case WSAEWOULDBLOCK: return EWOULDBLOCK;
        case WSAEINPROGRESS: return EINPROGRESS;
        case WSAEALREADY: return EALREADY;
        case WSAEINTR: return EINTR;
        case WSAECONNREFUSED: return ECONNREFUSED;
        case WSAETIMEDOUT: return ETIMEDOUT;
        case WSAENETUNREACH: return ENETUNREACH;
        case WSAEHOSTUNREACH: return EHOSTUNREACH;
        case WSAENETDOWN: return ENETDOWN;
        case WSAECONNRESET: return ECONNRESET;
        case WSAECONNABORTED: return ECONNABORTED;
        case WSAENOTCONN: return ENOTCONN;
        // A send on a shut-down socket then reads as a broken pipe, as on POSIX.
        case WSAESHUTDOWN: return EPIPE;
        case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
        case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
        case WSAEMFILE: return EMFILE;
        case WSAENOBUFS: return ENOBUFS;
        case WSAEACCES: return EACCES;
        case WSAEINVAL: return EINVAL;
        case WSAEBADF:
        case WSAENOTSOCK: return EBADF;
        default: return error;
    }
}

}  // namespace

bool StartSockets() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        g_startError = ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    // Set again on every call, since the last error is per thread: LastSocketError after a false
    // return tells the start's failure on any thread.
    if (g_startError != 0) ::WSASetLastError(g_startError);
    return g_startError == 0;
}

NativeSocket OpenStreamSocket(int family) {
    // Started here too, so a socket can be opened without an earlier StartSockets call.
    if (!StartSockets()) return kNoSocket;
    const SOCKET made = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) return kNoSocket;
    // Winsock sockets start blocking; when the switch fails, the error is saved before closesocket
    // and put back, so LastSocketError reports the switch's failure.
    if (SetBlocking(made, false) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(made);
        ::WSASetLastError(error);
        return kNoSocket;
    }
    return made;
}

void CloseSocket(NativeSocket socket) { ::closesocket(socket); }

NativeSocket AcceptConnection(NativeSocket listener) {
    // An accepted socket takes the listener's properties, its handle's inheritance included.
    return ::accept(listener, nullptr, nullptr);
}

void ShutdownSocket(NativeSocket socket) {
    ::shutdown(socket, SD_BOTH);
    // A shutdown alone does not wake a receive that waits on the socket: cancel it too.
    ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

int LastSocketError() { return AsErrno(::WSAGetLastError()); }

std::string SocketErrorText(int error) {
    // The errno values the codes were turned into, in the words of POSIX systems; a code of
    // Winsock's own in the system's words.
    if (error >= WSABASEERR) return SystemErrorText(error);
    switch (error) {
        case ECONNREFUSED: return "Connection refused";
        case ETIMEDOUT: return "Connection timed out";
        case ENETUNREACH: return "Network is unreachable";
        case EHOSTUNREACH: return "No route to host";
        case ENETDOWN: return "Network is down";
        case ECONNRESET: return "Connection reset by peer";
        case ECONNABORTED: return "Software caused connection abort";
        case ENOTCONN: return "Transport endpoint is not connected";
        case EPIPE: return "Broken pipe";
        case EADDRNOTAVAIL: return "Cannot assign requested address";
        case EAFNOSUPPORT: return "Address family not supported by protocol";
        // ECANCELED is no Winsock code: TcpSocket sets it for a cancelled wait, so it is worded
        // here too.
        case ECANCELED: return "Operation canceled";
        case EWOULDBLOCK: return "Resource temporarily unavailable";
        default: return std::strerror(error);
    }
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

int SetBlocking(NativeSocket socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    // FIONBIO with 1 turns the socket non-blocking, with 0 blocking.
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0 ? 0 : LastSocketError();
}

int SetSocketTimeouts(NativeSocket socket, std::chrono::milliseconds timeout) {
    // Winsock takes the time-out as a DWORD of milliseconds, not a timeval.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    const char* value = reinterpret_cast<const char*>(&ms);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, value, sizeof ms) != 0 ||
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, value, sizeof ms) != 0)
        return LastSocketError();
    return 0;
}

int SetNoDelay(NativeSocket socket) {
    const BOOL on = TRUE;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                        sizeof on) == 0
               ? 0
               : LastSocketError();
}

int StartConnect(NativeSocket socket, const sockaddr* address, socklen_t length) {
    if (::connect(socket, address, length) == 0) return 0;
    const int error = LastSocketError();
    // A non-blocking connect under way fails with WSAEWOULDBLOCK, so it is reported as
    // EINPROGRESS, as on POSIX.
    return error == EWOULDBLOCK ? EINPROGRESS : error;
}

int ConnectOutcome(NativeSocket socket) {
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return LastSocketError();
    // The pending error is a raw Winsock code, not yet turned as LastSocketError's are.
    return AsErrno(error);
}

ssize_t SendSome(NativeSocket socket, const void* data, size_t length) {
    // send takes an int length, so a longer buffer goes 2^30 bytes at a time and the result is a
    // partial count, as send(2) may give anyway.
    const int chunk = static_cast<int>(std::min<size_t>(length, 1 << 30));
    const int sent = ::send(socket, static_cast<const char*>(data), chunk, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

ssize_t ReceiveSome(NativeSocket socket, void* data, size_t length) {
    const int chunk = static_cast<int>(std::min<size_t>(length, 1 << 30));
    const int got = ::recv(socket, static_cast<char*>(data), chunk, 0);
    return got == SOCKET_ERROR ? -1 : got;
}

int PeekWaiting(NativeSocket socket) {
    // Winsock has no flag for one call without waiting: look whether a read would wait first.
    WSAPOLLFD probe{socket, POLLRDNORM, 0};
    // A zero time-out only looks, so the peek below runs only when it cannot wait.
    const int ready = ::WSAPoll(&probe, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    char next;
    const int got = ::recv(socket, &next, 1, MSG_PEEK);
    return got == SOCKET_ERROR ? -1 : got;
}

bool IsNameNotFound(int lookupResult) {
    return lookupResult == WSAHOST_NOT_FOUND || lookupResult == WSANO_DATA;
}

// Winsock's getaddrinfo results are WSA error codes, worded by the system's messages.
std::string LookupErrorText(int lookupResult) { return SystemErrorText(lookupResult); }

int PollSockets(SocketPoll* sockets, size_t count, int timeoutMs) {
    // A failure returns -1 with its code in LastSocketError.
    return ::WSAPoll(sockets, static_cast<ULONG>(count), timeoutMs);
}

}  // namespace vlm
