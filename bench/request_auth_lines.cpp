// Prints the two authentication lines of a request by LOGIN with PASSWORD, as the client sends
// them, so that curl can send the same requests in bench/run-transfer-bench.
#include <cstdio>
#include <string>

#include "protocol/service_client.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: request_auth_lines LOGIN PASSWORD\n");
        return 2;
    }
    std::string lines;
    if (!vlm::CServiceClient::BuildAuthHeaders(argv[1], argv[2], lines)) {
        std::fprintf(stderr, "request_auth_lines: the login id is too long\n");
        return 1;
    }
    std::fputs(lines.c_str(), stdout);
    return 0;
}
