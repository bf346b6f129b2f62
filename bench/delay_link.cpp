#include "delay_link.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>

namespace vlm::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::UniqueSocket;

// The most one direction of a connection reads ahead of what it has handed on: above what a
// 100 Mbit/s line holds in 40 ms, so the proxy never throttles a link it is asked to shape.
constexpr size_t kMaxHeldBytes = 1 << 20;
constexpr size_t kReadSize = 64 << 10;

struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the sender closed its side
};

}  // namespace

class DelayLink::Connection final : public test::RelayedConnection {
public:
    Connection(DelayLink& link, UniqueSocket client, UniqueSocket server)
        : RelayedConnection(std::move(client), std::move(server)),
          link_(link),
          up_{this->client(), this->server(), &link.upLine_},
          down_{this->server(), this->client(), &link.downLine_} {
        SetNoDelay(this->client());
        SetNoDelay(this->server());
        Serve({[this] { Read(up_); }, [this] { Write(up_); }, [this] { Read(down_); },
               [this] { Write(down_); }});
    }

    void Break() override {
        RelayedConnection::Break();
        for (Direction* direction : {&up_, &down_}) MarkBroken(*direction);
    }

private:
    // One direction: a reader that stamps what arrives and a writer that hands it on when it
    // is due.
    struct Direction {
        int from;
        int to;
        Line* line;
        std::mutex mutex{};
        std::condition_variable changed{};
        std::deque<Chunk> chunks{};
        size_t heldBytes = 0;
        bool broken = false;
    };

    void Read(Direction& direction);
    void Write(Direction& direction);
    // Ends both directions: the sockets fail the other direction's reader and writer at once.
    void Break(Direction& direction) {
        RelayedConnection::Break();
        MarkBroken(direction);
    }
    static void MarkBroken(Direction& direction) {
        std::lock_guard<std::mutex> guard(direction.mutex);
        direction.broken = true;
        direction.changed.notify_all();
    }

    DelayLink& link_;
    Direction up_;    // client to server
    Direction down_;  // server to client
};

DelayLink::DelayLink(uint16_t listenPort, std::string targetHost, uint16_t targetPort,
                     LinkShape shape)
    : shape_(shape),
      relay_(listenPort, 64, std::move(targetHost), targetPort,
             [this](UniqueSocket client, UniqueSocket server) {
                 return std::make_unique<Connection>(*this, std::move(client), std::move(server));
             }) {}

void DelayLink::Connection::Read(Direction& direction) {
    std::string buffer(kReadSize, '\0');
    for (;;) {
        const ssize_t n = ::recv(direction.from, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A reset or a broken link: the other side sees its connection broken too.
            Break(direction);
            return;
        }
        std::unique_lock<std::mutex> hold(direction.mutex);
        direction.changed.wait(hold, [&] {
            return direction.broken || direction.heldBytes < kMaxHeldBytes;
        });
        if (direction.broken) return;
        direction.chunks.push_back({Clock::now() + link_.shape_.delay, buffer.substr(0, n)});
        direction.heldBytes += static_cast<size_t>(n);
        direction.changed.notify_all();
        if (n == 0) return;
    }
}

void DelayLink::Connection::Write(Direction& direction) {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> hold(direction.mutex);
            direction.changed.wait(hold,
                                   [&] { return direction.broken || !direction.chunks.empty(); });
            if (direction.broken) return;
            const Clock::time_point due = direction.chunks.front().due;
            if (direction.changed.wait_until(hold, due, [&] { return direction.broken; })) return;
            chunk = std::move(direction.chunks.front());
            direction.chunks.pop_front();
        }
        if (chunk.bytes.empty()) {
            ::shutdown(direction.to, SHUT_WR);
            return;
        }
        link_.Pace(*direction.line, chunk.bytes.size());
        if (!test::SendAll(direction.to, chunk.bytes)) {
            Break(direction);
            return;
        }
        std::lock_guard<std::mutex> guard(direction.mutex);
        direction.heldBytes -= chunk.bytes.size();
        direction.changed.notify_all();
    }
}

void DelayLink::Pace(Line& line, size_t n) {
    if (shape_.rateMbit <= 0) return;
    const auto onTheLine = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(n) * 8 / (shape_.rateMbit * 1e6)));
    Clock::time_point done;
    {
        std::lock_guard<std::mutex> guard(line.mutex);
        done = std::max(Clock::now(), line.freeAt) + onTheLine;
        line.freeAt = done;
    }
    std::this_thread::sleep_until(done);
}

}  // namespace vlm::bench
