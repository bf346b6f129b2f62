/*
 * Turns the last error on OpenSSL's per-thread error queue into text, empties the queue, and falls
 * back when there is none.
 */
#include "platform/net/tls_failure_reason.h"

#include <openssl/err.h>

namespace vlm {

std::string TakeTlsFailureReason(const char* fallback) {
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
    ERR_clear_error();
    return reason ? reason : fallback;
}

}  // namespace vlm
