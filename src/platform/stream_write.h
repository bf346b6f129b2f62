#pragma once

#include <cstdio>
#include <string_view>

namespace vlm {

// Writes `text` with one call and flushes it, so that a line written by one thread is never
// interleaved with another thread's line. False on a null stream or a failed write.
inline bool WriteAndFlush(std::FILE* stream, std::string_view text) {
    if (!stream) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace vlm
