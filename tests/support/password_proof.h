#pragma once

#include <cstdint>
#include <string>

namespace vlm::test {

// The oracle of the two login lines every service request carries, computed from their
// definition and not by the client or the server under test:
//   x-vlm-crunchyfrog: Basic Base64("login:token")
//   X-VLM-RATTART: Base64(MD5(MD5(password) + "login:token"))
// where the token is the request token of `second`. The MD5 and Base64 used here are checked on
// their own against the RFC 1321 and RFC 4648 vectors; the token is worked out here from its
// definition.
std::string ExpectedAuthLines(const std::string& login, const std::string& password,
                              int64_t second);

// The request token of `second`: the 32-bit clock less 20 days is the seed; the first draw of
// the linear congruential generator seeded with it is subtracted from an odd seed and added to
// an even one; the result is written in base 9.
std::string ExpectedRequestToken(int64_t second);

}  // namespace vlm::test
