/*
 * Moves and closes a ReplacementFile, and writes whole files through it: a temporary is written
 * beside the target, then renamed over it.
 */
#include "platform/replacement_file.h"

#include <utility>

namespace vlm {

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)), path_(std::move(other.path_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
    if (this != &other) {
        // The file this object held is closed first and stays on disk under its name.
        Close();
        file_ = std::exchange(other.file_, kNoFile);
        path_ = std::move(other.path_);
    }
    return *this;
}

ReplacementFile::~ReplacementFile() { Close(); }

int ReplacementFile::ReadAt(int64_t offset, void* buffer, size_t length) const {
    return ReadFileAt(file_, offset, buffer, length);
}

int WriteWholeFile(const std::string& path, std::string_view bytes) {
    int error = 0;
    auto file = ReplacementFile::CreateBeside(path, error);
    if (!file) return error;
    error = file->Write(bytes.data(), bytes.size());
    if (error == 0) error = file->Replace(path);
    // Any failed step, a failed rename included, deletes the temporary, so none is left behind.
    if (error != 0) file->Discard();
    return error;
}

}  // namespace vlm
