#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/header_fields.h"
#include "protocol/service_headers.h"
#include "support/password_proof.h"
#include "support/pattern_bytes.h"
#include "support/raw_http_connection.h"
#include "support/request_head.h"
#include "support/server_process.h"
#include "support/wait_for.h"

namespace vlm::test {

inline constexpr char kLogin[] = "alice";
inline constexpr char kPassword[] = "s3cret pass";

// The request head of the upload script (ExpectedRequestHead) for Host 127.0.0.1 with the login
// lines of `login` and `password` for now, then `lines` (each ending in CR LF) and the empty line.
// Header lines are built with HeaderLine() and the names of the protocol's catalogue.
std::string ScriptHead(const std::string& method, const std::string& query,
                       const std::string& lines, const std::string& login = kLogin,
                       const std::string& password = kPassword);

// The file's digest as it travels: Base64 of its 16 MD5 bytes.
std::string DigestOf(const std::string& bytes);

// How many times `part` occurs in `text` (lines of a log).
size_t Count(const std::string& text, const std::string& part);

// The address of a second client on loopback.
inline constexpr char kOtherClient[] = "127.0.0.2";

// A running vlm-server with the account alice and her folders:
//   Docs (own), Docs\Work (own), Shared (view), Hidden (none).
// Each helper makes one exchange on a connection of its own.
class ServerTest : public ::testing::Test {
public:
    // For the tests that start servers of their own too.
    static ServerProcessOptions StandardOptions(int64_t quota = 1 << 20);
    // Sends the bytes to `node` on a new connection and reads one reply (with its body unless it
    // is a HEAD reply). A failed exchange fails the test and gives an empty reply.
    static RawReply ExchangeWith(const ServerProcess& node, const std::string& request,
                                 bool withBody = true);
    static std::string PresenceRequest(const std::string& name, const std::string& bytes,
                                       int64_t folderId);
    // A PUT of `body` as `name` into the folder, with `lines` (a restart or replace line).
    static std::string PutRequest(const std::string& name, const std::string& body,
                                  int64_t folderId, const std::string& lines = "");

protected:
    ServerTest();
    explicit ServerTest(const ServerProcessOptions& options);
    // With the server's data folder there (a temporary one when empty).
    ServerTest(const ServerProcessOptions& options, const std::string& dataFolder);

    // ExchangeWith the fixture's server.
    RawReply Exchange(const std::string& request, bool withBody = true) const;
    // GET of a command with the folder-id line and `lines`.
    RawReply Query(const std::string& command, int64_t folderId,
                   const std::string& lines = "") const;
    // The presence test of `name` for local content `bytes` in the folder.
    RawReply Presence(const std::string& name, const std::string& bytes, int64_t folderId) const;
    // A PutRequest.
    RawReply Put(const std::string& name, const std::string& body, int64_t folderId,
                 const std::string& lines = "") const;

    int64_t FolderId(const std::string& path) const;
    // The id of a stored file, as the folder file list gives it.
    std::string FileId(const std::string& name, const std::string& folder = "Docs") const;
    std::optional<std::string> Stored(const std::string& name,
                                      const std::string& folder = "Docs") const;
    // The blobs in the server's storage: one per stored file, partial copy or upload under way.
    int BlobCount() const;

    ServerProcess server;
};

}  // namespace vlm::test
