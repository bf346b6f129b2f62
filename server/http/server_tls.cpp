/*
 * Builds a server-side OpenSSL context from a PEM certificate chain and its key, and hands it out
 * owned by a ServerTls that frees it on destruction. Load checks that each file can be opened
 * before OpenSSL reads it, so an unreadable file is reported with the system's error text. A file
 * OpenSSL rejects is reported with text taken from the TLS error queue through Reason.
 */
#include "server/http/server_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/net/tls_failure_reason.h"

namespace vlm::server {
namespace {

// Text of the pending TLS failure, with "unknown reason" given as the fallback when there is none.
std::string Reason() { return TakeTlsFailureReason("unknown reason"); }

}  // namespace

std::unique_ptr<ServerTls> ServerTls::Load(const std::string& certificateFile,
                                           const std::string& keyFile, std::string& error) {
    // Emptied first so that Reason and the mismatch check below see only errors raised during this
    // call.
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        error = "cannot set up TLS: " + Reason();
        return nullptr;
    }
    // Owned from here on, so each early return below frees the context through the destructor.
    std::unique_ptr<ServerTls> tls(new ServerTls(context));
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A client that leaves without a goodbye ends its connection like a plain one.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    // An upload arrives in small records: take whatever the socket holds in one read.
    SSL_CTX_set_read_ahead(context, 1);
    // Only readability is checked; each file is closed at once, and a missing file's message names
    // it along with strerror's text.
    for (const std::string* file : {&certificateFile, &keyFile}) {
        std::FILE* readable = std::fopen(file->c_str(), "r");
        if (!readable) {
            error = "cannot read " + *file + ": " + std::strerror(errno);
            return nullptr;
        }
        std::fclose(readable);
    }
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
        error = certificateFile + " is not a certificate chain in PEM form (" + Reason() + ")";
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        // Checked before Reason runs, while the queue still holds what the failing call left
        // there.
        const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
        const std::string reason = Reason();
        // A key that does not match the certificate names both files; any other key failure names
        // only the key file.
        error =
            mismatch
                ? "the key " + keyFile + " does not belong to the certificate " + certificateFile
                : keyFile + " is not an unencrypted private key in PEM form (" + reason + ")";
        return nullptr;
    }
    return tls;
}

// context_ is never null here, because Load constructs a ServerTls only after SSL_CTX_new
// succeeded.
ServerTls::~ServerTls() { SSL_CTX_free(context_); }

}  // namespace vlm::server
