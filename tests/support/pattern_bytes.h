#pragma once

#include <cstddef>
#include <string>

namespace vlm::test {

// `size` bytes that differ from their neighbours, so that a body sent from the wrong offset or a
// misplaced byte shows; `first` starts another sequence, for content that must differ.
inline std::string PatternBytes(size_t size, unsigned char first = 3) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + first) % 251);
    return bytes;
}

}  // namespace vlm::test
