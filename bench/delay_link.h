#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "support/tcp_relay.h"

namespace vlm::bench {

// What a link does to the bytes that cross it: each direction holds every byte back by `delay`
// (half of the round trip) and, when `rateMbit` is above zero, lets no more than that many
// megabits a second through, shared by every connection, as one line to a service would.
struct LinkShape {
    std::chrono::milliseconds delay{0};
    double rateMbit = 0;
};

// A TCP proxy that makes a loopback server look like one across a real link: it listens on a
// loopback port, connects every client to `targetHost:targetPort` and forwards both ways with
// the link's shape. Byte order, half-closes and resets pass through as they came; a direction
// holds at most a few hundred kilobytes in transit, so a sender still feels the link's pace.
// Its end breaks every connection and waits for its threads.
class DelayLink {
public:
    // Listens on `listenPort` (0: a free port). Throws std::runtime_error when it cannot.
    DelayLink(uint16_t listenPort, std::string targetHost, uint16_t targetPort, LinkShape shape);

    uint16_t port() const { return relay_.port(); }

private:
    // The line of one direction, shared by every connection: when it is free again.
    struct Line {
        std::mutex mutex;
        std::chrono::steady_clock::time_point freeAt{};
    };
    // A client's connection and the server's, forwarded both ways.
    class Connection;

    // Waits until `n` bytes have had their time on the line.
    void Pace(Line& line, size_t n);

    LinkShape shape_;
    Line upLine_;
    Line downLine_;
    test::TcpRelay relay_;  // last: its connections use the lines
};

}  // namespace vlm::bench
