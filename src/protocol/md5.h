#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vlm {

// RFC 1321 message digest: 16 raw bytes, the state words least significant byte first.
using Md5Digest = std::array<uint8_t, 16>;

struct MD5Context {
    uint32_t state[4];
    uint64_t bitCount;
    uint8_t buffer[64];
};

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* data, size_t length);
// Writes the digest and wipes the context.
void MD5Final(Md5Digest& digest, MD5Context& context);

// The digest of one buffer.
Md5Digest Md5Of(const void* data, size_t length);

}  // namespace vlm
