/*
 * Implements FileReader and positioned reads on Windows over a file HANDLE kept in a NativeFile.
 * Open records the size and last-write time from GetFileInformationByHandle, and Changed reads
 * them again and compares. ReadFileAt passes the position in an OVERLAPPED structure on each call.
 * FileVersionStamp opens a handle of its own just for the metadata.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/file_reader.h"
#include "platform/wide_text.h"

namespace vlm {

const int kNotRegularFileError = ERROR_INVALID_PARAMETER;

namespace {

// NativeFile is an intptr_t, wide enough to carry the HANDLE value unchanged.
HANDLE AsHandle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

struct FileFacts {
    int64_t size = 0;
    int64_t modified = 0;
};

bool ReadFacts(HANDLE file, FileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    // The two 32-bit halves join into one 64-bit value, so a high part of 1 and a low part of 0
    // give 4294967296.
    facts.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The last-write time, in 100-nanosecond FILETIME units, is compared as one number.
    facts.modified = (static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
    return true;
}

}  // namespace

std::optional<FileReader> FileReader::Open(const std::string& path, int& error) {
    // Others may go on reading and writing the file: a change is seen by Changed().
    const HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        // Opening a folder is refused with "access denied"; say what it is.
        const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            error = ERROR_DIRECTORY;
        return std::nullopt;
    }
    FileFacts facts;
    int failure = 0;
    if (!ReadFacts(file, facts)) {
        failure = static_cast<int>(::GetLastError());
    } else if (::GetFileType(file) != FILE_TYPE_DISK) {
        failure = kNotRegularFileError;
    }
    if (failure != 0) {
        ::CloseHandle(file);
        error = failure;
        return std::nullopt;
    }
    error = 0;
    return FileReader(reinterpret_cast<NativeFile>(file), facts.size, facts.modified);
}

void FileReader::Close() {
    if (file_ != kNoFile) ::CloseHandle(AsHandle(file_));
    file_ = kNoFile;
}

int ReadFileAt(NativeFile file, int64_t offset, void* buffer, size_t length) {
    if (offset < 0) return ERROR_NEGATIVE_SEEK;
    auto* out = static_cast<char*>(buffer);
    while (length > 0) {
        // A fresh OVERLAPPED on each call carries the 64-bit offset in two halves; on a handle
        // opened without overlapped mode, ReadFile still finishes the read before it returns.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a 32-bit count, so each call asks for at most 1 GiB (1u << 30 bytes), and
        // larger reads take several rounds.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(AsHandle(file), out, want, &got, &at)) {
            const DWORD error = ::GetLastError();
            // Reading at or past the end gives ERROR_HANDLE_EOF or zero bytes; both mean the file
            // became shorter.
            if (error == ERROR_HANDLE_EOF) return kContentShrunk;
            return static_cast<int>(error);
        }
        if (got == 0) return kContentShrunk;
        out += got;
        offset += got;
        length -= got;
    }
    return 0;
}

std::string FileVersionStamp(const std::string& path) {
    if (path.empty()) return {};
    // Access 0 asks only for metadata, and FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a
    // folder too.
    const HANDLE file = ::CreateFileW(WidePath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!read) return {};
    const auto join = [](DWORD high, DWORD low) {
        return std::to_string((static_cast<uint64_t>(high) << 32) | low);
    };
    // The stamp holds the last-write time, the size and the file index, one per line; the index
    // tells a replaced file apart from the earlier one.
    return join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime) + "\n" +
           join(info.nFileSizeHigh, info.nFileSizeLow) + "\n" +
           join(info.nFileIndexHigh, info.nFileIndexLow);
}

int FileReader::ReadAt(int64_t offset, void* buffer, size_t length) const {
    return ReadFileAt(file_, offset, buffer, length);
}

bool FileReader::Changed() const {
    FileFacts facts;
    return !ReadFacts(AsHandle(file_), facts) || facts.size != size_ || facts.modified != modified_;
}

}  // namespace vlm
