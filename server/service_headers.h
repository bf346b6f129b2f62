#pragma once

namespace vlm::server {

// The header lines of the service protocol, as the server reads and writes them.
inline constexpr char kCredentialHeader[] = "x-vlm-crunchyfrog";
inline constexpr char kProofHeader[] = "X-VLM-RATTART";
inline constexpr char kConclusionHeader[] = "X-VLM-CONCLUSION";
inline constexpr char kQuotaHeader[] = "X-VLM-LARCH";
inline constexpr char kFileHeader[] = "X-VLM-LUPIN";
inline constexpr char kFolderIdHeader[] = "X-VLM-BLACMANGE";
inline constexpr char kFolderNameHeader[] = "X-VLM-BIGGLES";
inline constexpr char kLogTextHeader[] = "X-VLM-TWOSHEDS";
inline constexpr char kRestartHeader[] = "X-VLM-RESTART";
inline constexpr char kDownloadRestartHeader[] = "X-VLM-RESTART2";

}  // namespace vlm::server
