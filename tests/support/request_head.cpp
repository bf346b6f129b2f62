/*
 * Builds the head by plain concatenation, so authLines must carry its own CR LF endings and lines
 * sits between User-Agent and the final empty line.
 */
#include "support/request_head.h"

namespace vlm::test {

std::string ExpectedRequestHead(const std::string& method, const std::string& query,
                                const std::string& lines, const std::string& host,
                                const std::string& authLines) {
    return method + " /scripts/rereza2.dll?" + query + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
           authLines + "User-Agent: VLM Upload Manager(1.0.1)\r\n" + lines + "\r\n";
}

}  // namespace vlm::test
