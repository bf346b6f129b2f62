#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/raw_http_connection.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vlm::test {

// A RawHttpConnection encrypted with TLS: what is sent and read is the plain HTTP, and the
// encrypted bytes can also be had and sent by hand, so that a test can trickle one record over
// the wire a byte at a time. The library talks to memory buffers, never to the socket itself.
class RawTlsConnection : public RawHttpConnection {
public:
    // Connects as RawHttpConnection does and, after `pause`, completes the handshake, trusting
    // the authority in `caFile`; throws std::runtime_error when either fails.
    RawTlsConnection(uint16_t port, const std::string& caFile, const char* fromAddress = nullptr,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0));

    bool Send(std::string_view bytes) override;
    // The encrypted record(s) that carry `bytes`, for SendEncrypted.
    std::string Seal(std::string_view bytes);
    // Sends bytes made by Seal as they are; false when the connection broke.
    bool SendEncrypted(std::string_view wireBytes) { return SendWire(wireBytes); }

private:
    bool ReceiveMore() override;
    // What the library has written for the wire, taken out of its buffer.
    std::string TakeOutgoing();

    struct Free {
        void operator()(SSL_CTX* context) const;
        void operator()(SSL* ssl) const;
    };
    std::unique_ptr<SSL_CTX, Free> context_;
    std::unique_ptr<SSL, Free> ssl_;
};

}  // namespace vlm::test
