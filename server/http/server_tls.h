#pragma once

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace vlm::server {

// The certificate and key both listeners serve TLS with.
class ServerTls {
public:
    // Loads and checks the certificate chain and its key (PEM). Null, with `error` saying what is
    // wrong with which file, when they cannot be used.
    static std::unique_ptr<ServerTls> Load(const std::string& certificateFile,
                                           const std::string& keyFile, std::string& error);
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    SSL_CTX* Context() const { return context_; }

private:
    explicit ServerTls(SSL_CTX* context) : context_(context) {}
    SSL_CTX* context_;
};

}  // namespace vlm::server
