/*
 * Wraps the HTTP client's byte path in a TLS client that works only on memory buffers: wire bytes
 * from ReceiveWire are written into the library's read buffer, and what it produces is drained by
 * TakeOutgoing and sent with SendWire. The constructor runs the handshake to completion before
 * returning, so Send, Seal and the overridden ReceiveMore only run on an established session.
 * Decrypted bytes go into the shared pending_, so ReadReply from the base class works unchanged.
 */
#include "support/raw_tls_connection.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <thread>

namespace vlm::test {
namespace {

std::runtime_error Failure(const std::string& what) {
    char reason[256];
    // Pulls the earliest queued library error into the message.
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    return std::runtime_error("raw TLS connection: " + what + ": " + reason);
}

}  // namespace

void RawTlsConnection::Free::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
void RawTlsConnection::Free::operator()(SSL* ssl) const { SSL_free(ssl); }

RawTlsConnection::RawTlsConnection(uint16_t port, const std::string& caFile,
                                   const char* fromAddress, std::chrono::milliseconds pause)
    : RawHttpConnection(port, fromAddress), context_(SSL_CTX_new(TLS_client_method())) {
    if (!context_ || SSL_CTX_load_verify_locations(context_.get(), caFile.c_str(), nullptr) != 1) {
        throw Failure("cannot set up");
    }
    // The server's certificate must chain to the authority loaded from caFile, or the handshake
    // fails.
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(context_.get()));
    if (!ssl_) throw Failure("cannot set up");
    // The SSL object takes ownership of both memory buffers, and they are freed with it.
    SSL_set_bio(ssl_.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(ssl_.get());
    // The pause lets a test hold a connected client that has not yet started its handshake.
    std::this_thread::sleep_for(pause);
    for (;;) {
        const int result = SSL_do_handshake(ssl_.get());
        // The last flight (the client's Finished) goes out too.
        if (!SendWire(TakeOutgoing())) throw Failure("cut during the handshake");
        if (result == 1) return;
        // Only WANT_READ means the handshake needs more bytes from the server; any other code is a
        // failure.
        if (SSL_get_error(ssl_.get(), result) != SSL_ERROR_WANT_READ) {
            throw Failure("handshake failed");
        }
        const auto got = ReceiveWire();
        if (!got) throw Failure("the server left the handshake");
        // The server's bytes are fed into the read buffer and the next handshake step runs on
        // them.
        BIO_write(SSL_get_rbio(ssl_.get()), got->data(), static_cast<int>(got->size()));
    }
}

std::string RawTlsConnection::TakeOutgoing() {
    std::string bytes;
    char chunk[16384];
    int got;
    // Drains the write buffer chunk by chunk until BIO_read reports nothing left.
    while ((got = BIO_read(SSL_get_wbio(ssl_.get()), chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
}

std::string RawTlsConnection::Seal(std::string_view bytes) {
    // Empty input writes nothing, so Seal("") returns only output already queued.
    if (!bytes.empty() &&
        SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) <= 0) {
        throw Failure("cannot encrypt");
    }
    return TakeOutgoing();
}

bool RawTlsConnection::Send(std::string_view bytes) { return SendWire(Seal(bytes)); }

bool RawTlsConnection::ReceiveMore() {
    for (;;) {
        char plain[16384];
        // A record may already sit in the read buffer from an earlier wire read, so decryption is
        // tried before waiting on the socket.
        const int got = SSL_read(ssl_.get(), plain, sizeof plain);
        if (got > 0) {
            pending_.append(plain, static_cast<size_t>(got));
            // One chunk of plain text is enough; ReadReply calls again when it needs more.
            return true;
        }
        // Any other result, such as the server closing the session, ends the read.
        if (SSL_get_error(ssl_.get(), got) != SSL_ERROR_WANT_READ) return false;
        const auto wire = ReceiveWire();
        if (!wire) return false;
        BIO_write(SSL_get_rbio(ssl_.get()), wire->data(), static_cast<int>(wire->size()));
    }
}

}  // namespace vlm::test
