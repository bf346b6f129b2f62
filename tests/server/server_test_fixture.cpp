/*
 * Builds the requests the upload script sends and exchanges them with a vlm-server process started
 * for each test. ScriptHead wraps each request in the script's head with login lines for the
 * current time. PutRequest, PresenceRequest and Query add folder-id and file lines. Exchange opens
 * a new RawHttpConnection to the upload port for every request. FileId, Stored and BlobCount read
 * outcomes back from the file list, the server process or its data folder.
 */
#include "server_test_fixture.h"

#include <ctime>
#include <filesystem>

#include "protocol/md5.h"
#include "protocol/wire_encoding.h"

namespace vlm::test {
namespace {

std::string Base64(const void* data, size_t size) {
    return *Base64EncodeText(std::string_view(static_cast<const char*>(data), size));
}

// The client's escaping; a name too long for it goes out as it is, to reach the server's check.
std::string Escaped(const std::string& name) {
    std::string escaped;
    return UrlEscape(name, escaped) ? escaped : name;
}

}  // namespace

std::string ScriptHead(const std::string& method, const std::string& query,
                       const std::string& lines, const std::string& login,
                       const std::string& password) {
    return ExpectedRequestHead(method, query, lines, "127.0.0.1",
                               ExpectedAuthLines(login, password, std::time(nullptr)));
}

std::string DigestOf(const std::string& bytes) {
    const Md5Digest digest = Md5Of(bytes.data(), bytes.size());
    // 16 MD5 bytes encode to 24 Base64 characters, the last two being padding.
    return Base64(digest.data(), digest.size());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Restarting one past each match counts overlaps: "aa" occurs twice in "aaa", and an empty
    // part counts size+1 times.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The standard options with their default quota, 1 << 20 = 1048576 bytes.
ServerTest::ServerTest() : ServerTest(StandardOptions()) {}

ServerTest::ServerTest(const ServerProcessOptions& options) : server(options) {}

ServerTest::ServerTest(const ServerProcessOptions& options, const std::string& dataFolder)
    : server(options, dataFolder) {}

ServerProcessOptions ServerTest::StandardOptions(int64_t quota) {
    ServerProcessOptions options;
    options.accounts = {{kLogin, kPassword, quota}};
    // "Docs\\Work" in the source is Docs\Work, the Work folder inside Docs.
    options.folders = {{kLogin, "Docs", "own"},
                       {kLogin, "Docs\\Work", "own"},
                       {kLogin, "Shared", "view"},
                       {kLogin, "Hidden", "none"}};
    return options;
}

RawReply ServerTest::Exchange(const std::string& request, bool withBody) const {
    return ExchangeWith(server, request, withBody);
}

RawReply ServerTest::ExchangeWith(const ServerProcess& node, const std::string& request,
                                  bool withBody) {
    RawHttpConnection connection(node.uploadPort());
    EXPECT_TRUE(connection.Send(request));
    auto reply = connection.ReadReply(withBody);
    // The message quotes at most 300 characters so a large PUT body does not flood the log; the
    // test goes on with an empty reply.
    EXPECT_TRUE(reply.has_value()) << "no reply to:\n" << request.substr(0, 300);
    return reply.value_or(RawReply{});
}

RawReply ServerTest::Query(const std::string& command, int64_t folderId,
                           const std::string& lines) const {
    return Exchange(
        ScriptHead("GET", command, HeaderLine(kFolderIdHeader, std::to_string(folderId)) + lines));
}

RawReply ServerTest::Presence(const std::string& name, const std::string& bytes,
                              int64_t folderId) const {
    // HEAD replies carry no body, so none is read.
    return Exchange(PresenceRequest(name, bytes, folderId), false);
}

std::string ServerTest::PresenceRequest(const std::string& name, const std::string& bytes,
                                        int64_t folderId) {
    // The keep-alive line gets its CR LF here, unlike HeaderLine's lines. The file line gives
    // digest and size, as "<24 characters>,3" for three bytes.
    return ScriptHead(
        "HEAD", Escaped(name),
        std::string(kKeepAliveLine) + "\r\n" +
            HeaderLine(kFileHeader, DigestOf(bytes) + "," + std::to_string(bytes.size())) +
            HeaderLine(kFolderIdHeader, std::to_string(folderId)));
}

std::string ServerTest::PutRequest(const std::string& name, const std::string& body,
                                   int64_t folderId, const std::string& lines) {
    return ScriptHead("PUT", Escaped(name),
                      HeaderLine(kContentLengthHeader, std::to_string(body.size())) +
                          HeaderLine(kFolderIdHeader, std::to_string(folderId)) + lines) +
           body;
}

RawReply ServerTest::Put(const std::string& name, const std::string& body, int64_t folderId,
                         const std::string& lines) const {
    return Exchange(PutRequest(name, body, folderId, lines));
}

int64_t ServerTest::FolderId(const std::string& path) const {
    const auto id = server.FolderId(kLogin, path);
    EXPECT_TRUE(id.has_value()) << path;
    return id.value_or(-1);
}

std::string ServerTest::FileId(const std::string& name, const std::string& folder) const {
    // Lines "digest,size,id;name".
    const std::string list = Query("FolderFileList", FolderId(folder)).body;
    // Matching ";name\r\n" with both delimiters keeps a.bin from matching xa.bin or a.bin.tmp. For
    // "D,3,42;a.bin\r\n", end is the ';' and the last ',' before it starts the id, so the result
    // is "42".
    const size_t end = list.find(";" + name + "\r\n");
    if (end == std::string::npos) {
        ADD_FAILURE() << name << " is not listed in " << folder;
        return "";
    }
    const size_t start = list.rfind(',', end) + 1;
    return list.substr(start, end - start);
}

std::optional<std::string> ServerTest::Stored(const std::string& name,
                                              const std::string& folder) const {
    return server.StoredFile(kLogin, folder, name);
}

int ServerTest::BlobCount() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(server.dataFolder()) / "blobs")) {
        // Only .blob entries count; anything else in the folder is left out.
        count += entry.path().extension() == ".blob" ? 1 : 0;
    }
    return count;
}

}  // namespace vlm::test
