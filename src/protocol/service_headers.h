#pragma once

#include <string_view>

namespace vlm {

// The service protocol's header names and fixed lines, for the client, the reference server and
// the tests alike. On the wire a header is its name, ": " and its value; names are matched
// case-sensitively. The names say nothing of what they carry, so each constant does.

// Request: "Basic " and the Base64 of "login id:request token".
inline constexpr char kCredentialHeader[] = "x-vlm-crunchyfrog";
// Request: Base64 of MD5(MD5(password) + credential text), the proof that the password is known.
inline constexpr char kProofHeader[] = "X-VLM-RATTART";
// Request: the id of the server folder the request is about; "NO" for none.
inline constexpr char kFolderIdHeader[] = "X-VLM-BLACMANGE";
// Request: the name of that folder, or of the folder to create.
inline constexpr char kFolderNameHeader[] = "X-VLM-BIGGLES";
// Request: a line for the account's log on the server.
inline constexpr char kLogTextHeader[] = "X-VLM-TWOSHEDS";
// Both ways, describing a file: the presence test asks with "digest,size"; the answer describes
// a stored or partial copy as "digest,size,id;"; a replace names the stored file as "0,id;"; the
// file information adds the file's name after the semicolon.
inline constexpr char kFileHeader[] = "X-VLM-LUPIN";
// Both ways: an upload resumed at "offset,id;" of a partial copy (offset 0: sent again from the
// start, replacing the copy); in a download's reply, the body continues the local copy.
inline constexpr char kRestartHeader[] = "X-VLM-RESTART";
// Request: a download continuing a local partial copy, "digest,length,id;".
inline constexpr char kDownloadRestartHeader[] = "X-VLM-RESTART2";
// Reply: the server's verdict on the request (a word, "OK,count", or text containing "Error").
// The status line of a plain success reply.
inline constexpr std::string_view kOkStatus = "HTTP/1.1 200";

inline constexpr char kConclusionHeader[] = "X-VLM-CONCLUSION";
// Reply: the account's storage limit and the bytes it uses, "limit,used".
inline constexpr char kQuotaHeader[] = "X-VLM-LARCH";
// How every one of the service's own lines begins: a reply with none of them is not the
// service's (a captive portal's or a proxy's page).
inline constexpr std::string_view kServiceHeaderPrefix = "X-VLM-";

// Standard names and fixed lines of the exchanges.
inline constexpr char kContentLengthHeader[] = "Content-Length";
inline constexpr std::string_view kCloseLine = "Connection: close";
inline constexpr std::string_view kKeepAliveLine = "Connection: Keep-Alive";
inline constexpr std::string_view kUserAgentLine =
    "User-Agent: VLM Upload Manager(" VLM_VERSION_TEXT ")";
// A proxy's: the credentials the client sends it, and the schemes it asks for them in.
inline constexpr char kProxyAuthorizationHeader[] = "Proxy-Authorization";
inline constexpr std::string_view kProxyAuthenticateHeader = "proxy-authenticate";
// Status-line prefixes the client looks for.
inline constexpr std::string_view kServerErrorStatus = "HTTP/1.1 500";
// A server too busy to take the request: it may be asked again later.
inline constexpr std::string_view kServerBusyStatus = "HTTP/1.1 503";

}  // namespace vlm
