#pragma once

#include <string>

namespace vlm::test {

// The head of a service request as the protocol defines it, written out as literal text and not
// taken from the client's code:
//   "<method> /scripts/rereza2.dll?<query> HTTP/1.1", "Host: <host>", the two login lines,
//   "User-Agent: VLM Upload Manager(1.0.1)", then `lines` (each ending in CR LF) and the empty
//   line.
// The defaults of `host` and `authLines` are the placeholders the protocol tests fill in with
// their peer's address and the login lines of the worker's credentials.
std::string ExpectedRequestHead(const std::string& method, const std::string& query,
                                const std::string& lines, const std::string& host = "{host}",
                                const std::string& authLines = "{auth}");

}  // namespace vlm::test
