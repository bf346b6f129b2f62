/*
 * Streams a prefix of a file's content through MD5 in 256 KiB pieces, checking for a cancel and
 * reporting progress between pieces, and gives a digest its Base64 wire form.
 */
#include "protocol/file_digest.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "protocol/wire_encoding.h"

namespace vlm {

int DigestContentPrefix(const FileContent& content, int64_t length, Md5Digest& digest,
                        const std::atomic<bool>* cancelled,
                        const std::function<void(int64_t)>& progress) {
    constexpr int64_t kPiece = 256 * 1024;
    // The buffer is one piece, or the whole prefix when that is smaller, and at least one byte: a
    // 100-byte prefix reads into 100 bytes, and a length of 0 skips the loop and gives the digest
    // of empty input.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(kPiece, std::max<int64_t>(length, 1))));
    MD5Context context;
    MD5Init(context);
    for (int64_t offset = 0; offset < length;) {
        if (cancelled && *cancelled) return ECANCELED;
        const auto count = static_cast<size_t>(std::min(kPiece, length - offset));
        if (const int error = content.ReadAt(offset, piece.data(), count); error != 0) return error;
        MD5Update(context, piece.data(), count);
        offset += static_cast<int64_t>(count);
        if (progress) progress(offset);
    }
    MD5Final(digest, context);
    return 0;
}

std::string EncodeDigest(const Md5Digest& digest) {
    return *Base64EncodeText({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

}  // namespace vlm
