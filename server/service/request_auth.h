#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/md5.h"
#include "server/store/server_store.h"

namespace vlm::server {

// A token is base-9 digits of (t - 1728000) +/- r with r in 0..32767, t the client's clock. It is
// accepted when the time it implies is within its own spread plus an hour of clock skew of the
// server's clock: 32767 + 3600 = 36367 seconds either way.
inline constexpr int64_t kTokenSpreadSeconds = 32767;
inline constexpr int64_t kClockSkewSeconds = 3600;
inline constexpr int64_t kTokenWindowSeconds = kTokenSpreadSeconds + kClockSkewSeconds;

// The login line "Basic " + Base64("login:token").
struct Credential {
    std::string login;
    std::string token;
    std::string text;  // "login:token", the bytes the proof covers
};
std::optional<Credential> ParseCredentialLine(std::string_view value);

bool TokenIsCurrent(std::string_view token, int64_t nowSeconds);

enum class AuthFailure { kMissing, kStaleToken, kRefused };

// The reason shown to the user for a refusal.
const char* AuthFailureText(AuthFailure failure);

// Checks the two authentication lines of a request against the store at the server's time.
std::variant<Account, AuthFailure> Authenticate(ServerStore& store, std::string_view credentialLine,
                                                std::string_view proofLine, int64_t nowSeconds);

}  // namespace vlm::server
