#pragma once

#include "platform/net/connect_report.h"

namespace vlm::cli {

class Console;

// Shows every connection the worker tries on the console, for vlmupload --verbose: where it
// went, each address tried and how, the time to connect, and the encryption.
class ConnectionLog final : public ConnectionObserver {
public:
    explicit ConnectionLog(Console& console) : console_(console) {}

    void ConnectionTried(const ConnectReport& report) override;

private:
    Console& console_;
};

}  // namespace vlm::cli
