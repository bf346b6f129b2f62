/*
 * A watcher thread waits on a condition variable until the deadline or until the destructor marks
 * the exchange over, and interrupts the connection only when the deadline came first.
 */
#include "platform/net/connection_deadline.h"

namespace vlm {

ConnectionDeadline::ConnectionDeadline(const Connection& connection,
                                       std::chrono::steady_clock::time_point deadline)
    : watch_([this, &connection, deadline] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!ended_.wait_until(hold, deadline, [this] { return over_; })) connection.Interrupt();
      }) {}

ConnectionDeadline::~ConnectionDeadline() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        over_ = true;
    }
    ended_.notify_all();
    watch_.join();
}

}  // namespace vlm
