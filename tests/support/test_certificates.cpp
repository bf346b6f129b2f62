/*
 * Builds a two-level chain with OpenSSL. The first level is a self-signed P-256 authority valid
 * from one day ago to 365 days ahead, marked as a CA and limited to signing certificates. The
 * second is a server certificate whose validity and alternative names come from the terms, signed
 * with the authority's key using SHA-256. All three objects are written as PEM files. Keys and
 * certificates are held by unique_ptr with OpenSSL free functors, so they are released when a step
 * throws.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vlm::test {
namespace {

// Day offsets are scaled to seconds for X509_gmtime_adj: validToDays 30 gives 2,592,000 s after
// now, and -1 gives a start one day in the past.
constexpr long kSecondsPerDay = 86400;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Every OpenSSL failure becomes a std::runtime_error that names the failing step, such as "making
// certificates: signing".
void Require(bool holds, const char* what) {
    if (!holds) throw std::runtime_error(std::string("making certificates: ") + what);
}

Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    return key;
}

// The context names both the issuer and the subject certificate, which extension values that refer
// to them need. X509_add_ext stores a copy, so the extension made here is freed afterwards.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Require(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when
// null).
Certificate NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial, long fromDays,
                           long toDays, X509* issuer) {
    Certificate certificate(X509_new());
    Require(certificate != nullptr, "certificate");
    X509* made = certificate.get();
    // Version numbers are zero-based, so 2 means X.509 v3, the version that allows the extensions
    // added later.
    X509_set_version(made, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made), serial);
    X509_gmtime_adj(X509_getm_notBefore(made), fromDays * kSecondsPerDay);
    X509_gmtime_adj(X509_getm_notAfter(made), toDays * kSecondsPerDay);
    X509_set_pubkey(made, key);
    X509_NAME* subject = X509_get_subject_name(made);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Without an issuer, the subject name is also the issuer name, which makes the certificate
    // self-signed.
    X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : subject);
    return certificate;
}

// Exactly one of certificate and key is used. With a certificate it is written; otherwise the key
// is written unencrypted. The file is closed before the check so that it is not left open on
// failure.
void WritePem(const std::string& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    Require(file != nullptr, "opening a file");
    const bool written =
        certificate ? PEM_write_X509(file, certificate) == 1
                    : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    Require(written, "writing a file");
}

}  // namespace

CertificateFiles MakeCertificates(const std::string& folder, const std::string& name,
                                  const CertificateTerms& terms) {
    const Key authorityKey = NewKey();
    Certificate authority =
        NewCertificate(authorityKey.get(), name + " test authority", 1, -1, 365, nullptr);
    // Extensions are added before X509_sign because the signature covers them; adding one after
    // signing would invalidate it.
    AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign");
    Require(X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) > 0, "signing");

    const Key serverKey = NewKey();
    // Serial 2 keeps the server certificate distinct from the authority's serial 1 under the same
    // issuer name.
    Certificate server = NewCertificate(serverKey.get(), name + " test server", 2,
                                        terms.validFromDays, terms.validToDays, authority.get());
    AddExtension(server.get(), authority.get(), NID_subject_alt_name, terms.subjectAltName);
    AddExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    Require(X509_sign(server.get(), authorityKey.get(), EVP_sha256()) > 0, "signing");

    // For example, folder "/tmp/x" and name "web" give "/tmp/x/web-ca.pem", "/tmp/x/web-cert.pem"
    // and "/tmp/x/web-key.pem".
    const CertificateFiles files{folder + "/" + name + "-ca.pem", folder + "/" + name + "-cert.pem",
                                 folder + "/" + name + "-key.pem"};
    WritePem(files.caFile, authority.get(), nullptr);
    WritePem(files.certificateFile, server.get(), nullptr);
    WritePem(files.keyFile, nullptr, serverKey.get());
    return files;
}

}  // namespace vlm::test
