/*
 * Uses OpenSSL's default certificate locations as the system's trusted authorities.
 */
#include <openssl/ssl.h>

#include "platform/net/tls_trust.h"

namespace vlm {

bool TrustSystemAuthorities(SSL_CTX* context) {
    return SSL_CTX_set_default_verify_paths(context) == 1;
}

}  // namespace vlm
