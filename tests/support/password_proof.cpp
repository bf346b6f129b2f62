/*
 * Computes the expected login lines from their definition: ExpectedRequestToken turns a second
 * into a base-9 token, and ExpectedAuthLines joins it to the login and encodes that credential and
 * a double MD5 keyed by the password.
 */
#include "support/password_proof.h"

#include <string_view>

#include "protocol/md5.h"
#include "protocol/wire_encoding.h"

namespace vlm::test {
namespace {

std::string Base64(std::string_view bytes) { return *Base64EncodeText(bytes); }

std::string Md5Bytes(std::string_view bytes) {
    const Md5Digest digest = Md5Of(bytes.data(), bytes.size());
    // The raw digest bytes, not hex, feed the next MD5 and Base64.
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::string ExpectedRequestToken(int64_t second) {
    constexpr uint32_t kTwentyDays = 20 * 86400;
    // Unsigned arithmetic wraps, so a second under twenty days still yields a 32-bit seed.
    const uint32_t seed = static_cast<uint32_t>(second) - kTwentyDays;
    const uint32_t draw = ((seed * 214013u + 2531011u) >> 16) & 0x7FFFu;
    uint32_t value = (seed & 1u) != 0 ? seed - draw : seed + draw;
    std::string base9;
    do {
        // Digits are prepended, most significant first: 80 gives "88"; zero gives "0", since the
        // loop runs once.
        base9.insert(base9.begin(), static_cast<char>('0' + value % 9));
        value /= 9;
    } while (value != 0);
    return base9;
}

std::string ExpectedAuthLines(const std::string& login, const std::string& password,
                              int64_t second) {
    const std::string credential = login + ":" + ExpectedRequestToken(second);
    return "x-vlm-crunchyfrog: Basic " + Base64(credential) + "\r\n" +
           "X-VLM-RATTART: " + Base64(Md5Bytes(Md5Bytes(password) + credential)) + "\r\n";
}

}  // namespace vlm::test
