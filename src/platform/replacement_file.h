#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_content.h"
#include "platform/file_reader.h"

namespace vlm {

// A file written beside the one it is to replace and put in its place only when whole: its bytes
// synced, renamed over the target, the folder synced. After a failure or a crash the target is
// the old file or the whole new one, never a mixture and never empty. It is readable by position
// (a download checks the digest of what it wrote), and it stays on disk when it is neither put in
// place nor discarded (a download cut short goes on from it later).
class ReplacementFile final : public FileContent {
public:
    // Opens the file `path` for reading and writing, created when missing and with its bytes
    // kept when it is there. Never through a symbolic link, and only a regular file of this user:
    // in a folder others may write, anything else could be a trap. On failure nothing, with
    // `error` the system error code (on POSIX EPERM for another user's file,
    // kNotRegularFileError for anything but a regular file).
    static std::optional<ReplacementFile> Open(const std::string& path, int& error);
    // A new, empty, hidden file beside `target` with a name no other writer gets.
    static std::optional<ReplacementFile> CreateBeside(const std::string& target, int& error);

    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Closes the file and leaves it where it is.
    ~ReplacementFile() override;

    // The size now.
    int64_t Size() const override;
    int ReadAt(int64_t offset, void* buffer, size_t length) const override;

    // Keeps the first `length` bytes; writes go on after them. 0 or the system error code.
    int KeepFirst(int64_t length);
    // Appends all of `data`. 0 or the system error code.
    int Write(const void* data, size_t length);
    // Puts the file in the place of `target`: synced, renamed, the folder synced. A regular
    // file replaced passes its permissions on; a link replaced passes nothing, never its
    // target's. Without `replaceExisting` anything already at `target` stays, and the result is
    // kTargetTakenError. 0 or the system error code of the first failure; the file is then still
    // beside the target.
    int Replace(const std::string& target, bool replaceExisting = true);
    // Deletes the file: what it holds is of no use.
    void Discard();

private:
    ReplacementFile(NativeFile file, std::string path) : file_(file), path_(std::move(path)) {}
    void Close();

    NativeFile file_ = kNoFile;
    std::string path_;  // empty once the file was put in place or discarded
};

// What Replace gives, without `replaceExisting`, when something is at the target already.
extern const int kTargetTakenError;

// Whether anything is at `path`: a file, a folder, a link (one that leads nowhere too).
bool PathTaken(const std::string& path);

// Writes `bytes` as the whole new content of `path` through a ReplacementFile. 0 or the system
// error code of the failure; the old file is then untouched and no temporary is left.
int WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace vlm
