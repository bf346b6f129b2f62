#include <windows.h>

#include <random>
#include <utility>

#include "platform/file_reader.h"
#include "platform/path_util.h"
#include "platform/replacement_file.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

HANDLE AsHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

int LastError() { return static_cast<int>(::GetLastError()); }

// Six letters no other writer picks at the same moment.
std::string RandomSuffix() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
    return suffix;
}

}  // namespace

const int kTargetTakenError = ERROR_ALREADY_EXISTS;

bool PathTaken(const std::string& path) {
    if (::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

std::optional<ReplacementFile> ReplacementFile::Open(const std::string& path, int& error) {
    // The link itself, never what it leads to: a link is refused below.
    const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastError();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    error = 0;
    if (!::GetFileInformationByHandle(file, &info)) {
        error = LastError();
    } else if (info.dwFileAttributes &
               (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
        error = kNotRegularFileError;
    }
    if (error != 0) {
        ::CloseHandle(file);
        return std::nullopt;
    }
    return ReplacementFile(reinterpret_cast<NativeFile>(file), path);
}

std::optional<ReplacementFile> ReplacementFile::CreateBeside(const std::string& target,
                                                             int& error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path =
            JoinPath(PathFolder(target), "." + PathLeaf(target) + "." + RandomSuffix());
        const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            error = 0;
            return ReplacementFile(reinterpret_cast<NativeFile>(file), std::move(path));
        }
        error = LastError();
        if (error != ERROR_FILE_EXISTS) return std::nullopt;
    }
    return std::nullopt;
}

void ReplacementFile::Close() {
    if (file_ != kNoFile) ::CloseHandle(AsHandle(file_));
    file_ = kNoFile;
}

int64_t ReplacementFile::Size() const {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(AsHandle(file_), &size) ? size.QuadPart : 0;
}

int ReplacementFile::KeepFirst(int64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = length;
    if (!::SetFilePointerEx(AsHandle(file_), at, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(AsHandle(file_)))
        return LastError();
    return 0;
}

int ReplacementFile::Write(const void* data, size_t length) {
    const auto* rest = static_cast<const char*>(data);
    while (length > 0) {
        // At the end of the file whatever a positioned read did to the file's pointer.
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
        if (!::WriteFile(AsHandle(file_), rest, chunk, &written, &atEnd)) return LastError();
        rest += written;
        length -= written;
    }
    return 0;
}

namespace {

// Moves `from` to `to`, trying again for a while when another process or thread holds the target
// for a moment (a reader, or another save of the same file replacing it just now): Windows
// refuses a rename over a file that is open, where POSIX would not. False with the last error.
bool MoveWhenFree(const std::wstring& from, const std::wstring& to, DWORD flags) {
    constexpr int kTries = 100;
    constexpr DWORD kPauseMs = 10;
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
        const DWORD error = ::GetLastError();
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || attempt == kTries) return false;
        ::Sleep(kPauseMs);
    }
}

}  // namespace

int ReplacementFile::Replace(const std::string& target, bool replaceExisting) {
    if (!::FlushFileBuffers(AsHandle(file_))) return LastError();
    // Windows renames a file nobody holds open; the name it takes is not hidden.
    Close();
    const std::wstring from = WidePath(path_);
    if (!::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL)) return LastError();
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveWhenFree(from, WidePath(target), flags)) {
        const int error = LastError();
        ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_HIDDEN);
        return error == ERROR_FILE_EXISTS ? kTargetTakenError : error;
    }
    path_.clear();
    return 0;
}

void ReplacementFile::Discard() {
    Close();
    if (!path_.empty()) ::DeleteFileW(WidePath(path_).c_str());
    path_.clear();
}

}  // namespace vlm
