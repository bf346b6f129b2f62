#pragma once

#include <string>

namespace vlm {

// The TLS library's reason for its last failure (`fallback` when it gave none); its queue of
// errors on this thread is emptied. Both ends' TLS reports through it, so it stands apart from
// the client's TlsSocket.
std::string TakeTlsFailureReason(const char* fallback);

}  // namespace vlm
