#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
class DelayLink {
public:
    // Listens on `listenPort` (0: a free port). Throws std::runtime_error when it cannot.
    DelayLink(uint16_t listenPort, std::string targetHost, uint16_t targetPort, LinkShape shape);
    // Breaks every connection and waits for its threads.
    ~DelayLink();
    DelayLink(const DelayLink&) = delete;
    DelayLink& operator=(const DelayLink&) = delete;

    uint16_t port() const { return port_; }

private:
    using Clock = std::chrono::steady_clock;

    // The line of one direction, shared by every connection: when it is free again.
    struct Line {
        std::mutex mutex;
        Clock::time_point freeAt{};
    };
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };
    // One direction of one connection: a reader that stamps what arrives and a writer that
    // hands it on when it is due.
    struct Direction {
        int from = -1;
        int to = -1;
        Line* line = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Chunk> chunks;
        size_t heldBytes = 0;
        bool broken = false;
        std::thread reader;
        std::thread writer;
    };
    // A client's connection and the server's, forwarded both ways.
    struct Connection;

    void AcceptLoop();
    void Start(Connection& connection);
    void Read(Direction& direction);
    void Write(Direction& direction);
    // Ends both directions of the connection the direction belongs to.
    void Break(Direction& direction);
    // Waits until `n` bytes have had their time on the line.
    void Pace(Line& line, size_t n);
    // Joins and closes the connections whose threads have all ended (all of them when
    // `everyOne`); with connectionsMutex_ held.
    void Reap(bool everyOne);

    std::string targetHost_;
    uint16_t targetPort_;
    LinkShape shape_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    Line upLine_;
    Line downLine_;
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptThread_;
};

}  // namespace vlm::bench
