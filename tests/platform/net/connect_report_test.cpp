// The words a failed connect is told in, for the failures a test on this machine cannot bring
// about (no route, a name server that cannot be asked, a name whose addresses fail differently),
// and the lines --verbose shows.
#include "platform/net/connect_report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vlm {
namespace {

using std::chrono::milliseconds;

// Each case builds a report by hand and compares its one-line failure text. With a name and a
// single attempt, the address follows the name in parentheses. With several attempts, each address
// is listed with its own reason, separated by "; ". A 60000 ms timeout is told as 60 s, while 1500
// ms stays in milliseconds. The lookup problem is appended in parentheses. EACCES under kOther
// reads as "permission denied".
TEST(ConnectReport, EachFailureInPlainWords) {
    // Every attempt gets the same 5 ms duration, which the failure text never shows.
    const auto attempt = [](const char* address, int error) {
        return ConnectAttempt{address, error, milliseconds(5)};
    };
    const struct {
        const char* what;
        ConnectReport report;
        const char* says;
    } cases[] = {
        {"no route",
         {.target = "192.0.2.7:8780",
          .failure = ConnectFailure::kUnreachable,
          .attempts = {attempt("192.0.2.7:8780", ENETUNREACH)}},
         "Connect to 192.0.2.7:8780 failed: the network is unreachable"},
        {"a name's one address",
         {.target = "upload.example:443",
          .targetIsName = true,
          .failure = ConnectFailure::kUnreachable,
          .attempts = {attempt("192.0.2.7:443", EHOSTUNREACH)}},
         "Connect to upload.example:443 (192.0.2.7:443) failed: the host is unreachable"},
        {"no answer",
         {.target = "192.0.2.7:80",
          .failure = ConnectFailure::kNoAnswer,
          .timeout = milliseconds(60000),
          .attempts = {attempt("192.0.2.7:80", ETIMEDOUT)}},
         "Connect to 192.0.2.7:80 failed: no answer within 60 s"},
        {"addresses failing differently",
         {.target = "upload.example:443",
          .targetIsName = true,
          .failure = ConnectFailure::kUnreachable,
          .timeout = milliseconds(1500),
          .attempts = {attempt("[2001:db8::7]:443", ENETUNREACH),
                       attempt("192.0.2.7:443", ETIMEDOUT)}},
         "Connect to upload.example:443 failed: [2001:db8::7]:443: the network is unreachable; "
         "192.0.2.7:443: no answer within 1500 ms"},
        {"no name server",
         {.target = "upload.example:80",
          .targetIsName = true,
          .failure = ConnectFailure::kLookupFailed,
          .lookupProblem = "Temporary failure in name resolution"},
         "Connect to upload.example:80 failed: the name could not be looked up (Temporary "
         "failure in name resolution)"},
        {"another error",
         {.target = "10.0.0.1:80",
          .failure = ConnectFailure::kOther,
          .attempts = {attempt("10.0.0.1:80", EACCES)}},
         "Connect to 10.0.0.1:80 failed: permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConnectFailureText(c.report), c.says);
    }
}

// The first line names the target, followed by "(direct)". Each attempt follows on its own line,
// indented two spaces. ECANCELED reads as given up because another address was first, and error 0
// reads as connected. The encryption line with TLS version and certificate subject comes last.
TEST(ConnectReport, VerboseLinesTellEachAttemptAndTheEncryption) {
    ConnectReport report{.target = "upload.example:443",
                         .targetIsName = true,
                         .timeout = milliseconds(60000),
                         .attempts = {{"[2001:db8::7]:443", ECANCELED, milliseconds(251)},
                                      {"192.0.2.7:443", 0, milliseconds(260)}},
                         .tlsVersion = "TLSv1.3",
                         .certificateSubject = "CN=upload.example"};
    EXPECT_EQ(DescribeConnection(report),
              (std::vector<std::string>{
                  "connection to upload.example:443 (direct)",
                  "  [2001:db8::7]:443: given up after 251 ms, another address was first",
                  "  192.0.2.7:443: connected in 260 ms",
                  "  encrypted with TLSv1.3, certificate subject CN=upload.example"}));

    // With a proxy set, only the first line changes, naming the proxy instead of "(direct)".
    report.proxy = "proxy.example:3128";
    EXPECT_EQ(DescribeConnection(report).front(),
              "connection to upload.example:443 through the proxy proxy.example:3128");

    // A failed report has no TLS fields. Its attempt line carries the elapsed time in parentheses,
    // and it ends with a failed line in place of the encryption line.
    const ConnectReport refused{.target = "127.0.0.1:1",
                                .failure = ConnectFailure::kRefused,
                                .attempts = {{"127.0.0.1:1", ECONNREFUSED, milliseconds(0)}}};
    EXPECT_EQ(
        DescribeConnection(refused),
        (std::vector<std::string>{"connection to 127.0.0.1:1 (direct)",
                                  "  127.0.0.1:1: the address refused the connection (after 0 ms)",
                                  "  failed: the address refused the connection"}));
}

}  // namespace
}  // namespace vlm
