#pragma once

#include <string>

namespace vlm::test {

// What a made certificate says.
struct CertificateTerms {
    std::string subjectAltName = "IP:127.0.0.1,DNS:localhost";  // the names it is valid for
    long validFromDays = -1;                                    // relative to now
    long validToDays = 30;
};

// An authority and a server certificate it signed, written as PEM files into a folder.
struct CertificateFiles {
    std::string caFile;           // the authority's certificate
    std::string certificateFile;  // the server's certificate
    std::string keyFile;          // the server's key
};

// Makes a fresh authority named `name` in `folder` (files "<name>-ca.pem", "<name>-cert.pem",
// "<name>-key.pem") and a server certificate by `terms` signed by it, with the TLS library, so a
// test can make certificates no command-line tool makes easily (an expired one). Throws
// std::runtime_error when the library fails.
CertificateFiles MakeCertificates(const std::string& folder, const std::string& name,
                                  const CertificateTerms& terms = {});

}  // namespace vlm::test
