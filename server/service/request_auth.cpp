/*
 * Checks a request's two login lines. The credential line is Base64-decoded into login and token,
 * the token's implied time is compared with the server's clock, and the proof line must equal the
 * encoded proof built from the stored password digest and the credential text. Authenticate runs
 * these in that order, so a malformed line reports missing before a stale token, and a stale token
 * is refused before any store lookup.
 */
#include "server/service/request_auth.h"

#include "protocol/file_digest.h"
#include "protocol/header_values.h"
#include "protocol/password_proof.h"
#include "protocol/wire_encoding.h"

namespace vlm::server {
namespace {

constexpr std::string_view kBasic = "Basic ";
constexpr int64_t kTokenOffsetSeconds = 1728000;
constexpr size_t kMaxTokenDigits = 11;

// Compares without stopping at the first difference, so that timing tells nothing.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace

std::optional<Credential> ParseCredentialLine(std::string_view value) {
    if (value.substr(0, kBasic.size()) != kBasic) return std::nullopt;
    const std::string_view encoded = value.substr(kBasic.size());
    uint8_t bytes[kBase64MaxInput + 2];
    const int length = Base64Decode(encoded.data(), encoded.size(), bytes, sizeof bytes);
    // A failed or empty decode refuses the line.
    if (length <= 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    // The token has no colon, so the last one ends the login id.
    const size_t colon = text.rfind(':');
    // A colon in first place means an empty login, which is refused; an empty token passes here,
    // but TokenIsCurrent refuses it.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    return Credential{text.substr(0, colon), text.substr(colon + 1), text};
}

bool TokenIsCurrent(std::string_view token, int64_t nowSeconds) {
    if (token.empty() || token.size() > kMaxTokenDigits) return false;
    uint64_t value = 0;
    for (const char c : token) {
        // Base-9 digits, so '9' is refused. Eleven digits reach at most 9^11 - 1, which fits in 64
        // bits but can exceed 32, hence the check below.
        if (c < '0' || c > '8') return false;
        value = value * 9 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return false;
    // The client works in 32-bit seconds; compare modulo 2^32 so that the 2038 wrap agrees.
    const auto implied = static_cast<uint32_t>(value + kTokenOffsetSeconds);
    // Example: token "10" is 9, implying 1728009; at server time 1728109 the difference is -100,
    // well inside the 36367-second window.
    const auto difference =
        static_cast<int32_t>(implied - static_cast<uint32_t>(static_cast<uint64_t>(nowSeconds)));
    return difference >= -kTokenWindowSeconds && difference <= kTokenWindowSeconds;
}

const char* AuthFailureText(AuthFailure failure) {
    switch (failure) {
        case AuthFailure::kMissing:
            return "Missing or malformed login lines";
        case AuthFailure::kStaleToken:
            return "Request time is off; check the computer's clock";
        case AuthFailure::kRefused:
            return "Invalid login id or password";
    }
    return "Invalid login id or password";
}

std::variant<Account, AuthFailure> Authenticate(ServerStore& store, std::string_view credentialLine,
                                                std::string_view proofLine, int64_t nowSeconds) {
    const auto credential = ParseCredentialLine(credentialLine);
    if (!credential || proofLine.empty()) return AuthFailure::kMissing;
    if (!TokenIsCurrent(credential->token, nowSeconds)) return AuthFailure::kStaleToken;
    auto account = store.FindAccount(credential->login);
    // An unknown login and a wrong proof give the same failure and the same text.
    if (!account) return AuthFailure::kRefused;
    if (!SameText(EncodeDigest(PasswordProof(account->passwordMd5, credential->text)), proofLine)) {
        return AuthFailure::kRefused;
    }
    return std::move(*account);
}

}  // namespace vlm::server
