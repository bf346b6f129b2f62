#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "platform/file_content.h"

namespace vlm::test {

// File content held in memory. `onRead` runs before every read with its offset, so a test can
// act at an exact point of a transfer (request a cancel while a given block is read).
class MemoryContent final : public FileContent {
public:
    explicit MemoryContent(std::string bytes) : bytes_(std::move(bytes)) {}

    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

    int ReadAt(int64_t offset, void* buffer, size_t length) const override {
        if (onRead) onRead(offset);
        if (offset < 0 || static_cast<size_t>(offset) + length > bytes_.size())
            return kContentShrunk;
        std::memcpy(buffer, bytes_.data() + offset, length);
        return 0;
    }

    std::function<void(int64_t offset)> onRead;

private:
    std::string bytes_;
};

}  // namespace vlm::test
