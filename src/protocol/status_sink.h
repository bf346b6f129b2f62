#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/connection.h"
#include "protocol/exchange_status.h"

namespace vlm {

// Where a protocol client reports what its exchanges did: the program around it keeps the status
// the front ends show and the quota figures. Called on the
// client's own thread only.
class StatusSink {
public:
    virtual ~StatusSink() = default;

    // Applies `change` to the status in one step.
    virtual void Update(const std::function<void(ExchangeStatus&)>& change) = 0;
    // A whole block of an upload's body went out: one progress step, and `sent` bytes of the
    // file are out now.
    virtual void BlockSent(int64_t sent) = 0;
    // The quota figures a reply carried; no `used` when it left that figure out.
    virtual void QuotaReported(int64_t limit, std::optional<int64_t> used) = 0;
    // The client's open connection, so that a cancel from another thread can break a wait on
    // it; detached before it is closed.
    virtual void AttachConnection(const Connection* connection) = 0;
    virtual void DetachConnection(const Connection* connection) = 0;
};

}  // namespace vlm
