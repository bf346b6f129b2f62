#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_content.h"
#include "protocol/md5.h"

namespace vlm {

// Digests the first `length` bytes of `content` into `digest`, reading it in large pieces;
// `progress`, when given, hears the bytes digested so far after each piece. Returns 0,
// kContentShrunk when the content ends first, ECANCELED once `cancelled` holds (looked at between
// pieces), or the errno of a failed read; the digest is only written on success.
int DigestContentPrefix(const FileContent& content, int64_t length, Md5Digest& digest,
                        const std::atomic<bool>* cancelled = nullptr,
                        const std::function<void(int64_t)>& progress = {});

// The wire form of a digest: its 16 bytes in Base64, 24 characters ending in "==".
std::string EncodeDigest(const Md5Digest& digest);

}  // namespace vlm
