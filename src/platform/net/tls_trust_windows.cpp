#include <windows.h>
#include <wincrypt.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/net/tls_trust.h"

namespace vlm {

bool TrustSystemAuthorities(SSL_CTX* context) {
    // OpenSSL's default places mean nothing on Windows: its own store holds what users trust.
    const HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
    if (!roots) return false;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    const CERT_CONTEXT* each = nullptr;
    while ((each = ::CertEnumCertificatesInStore(roots, each)) != nullptr) {
        const unsigned char* bytes = each->pbCertEncoded;
        X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(each->cbCertEncoded));
        if (!certificate) continue;  // a form OpenSSL does not read is not one it could use
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    ::CertCloseStore(roots, 0);
    ERR_clear_error();  // an authority the store holds already is no failure
    return true;
}

}  // namespace vlm
