#pragma once

// The certificate authorities the system trusts, for the encrypted connections: OpenSSL's
// default places on POSIX, the certificate store of Windows ("ROOT") there.

typedef struct ssl_ctx_st SSL_CTX;

namespace vlm {

// Adds the system's trusted authorities to `context`; false when they cannot be read.
bool TrustSystemAuthorities(SSL_CTX* context);

}  // namespace vlm
