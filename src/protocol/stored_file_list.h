#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

// One stored file of a folder, as the folder file list describes it.
struct StoredFileEntry {
    std::string name;    // never empty, without CR, LF or NUL
    int64_t size = 0;
    std::string id;      // decimal digits
    std::string digest;  // as the server wrote it (the encoding of a 16-byte MD5)
};

// The files of a folder file list and how many of its lines could not be read.
struct StoredFileList {
    std::vector<StoredFileEntry> files;
    int32_t unreadable = 0;
};

// Parses the body of a "FolderFileList" reply, which the server does not vouch for: one line per
// stored file, `digest "," size "," id ";" name`, ending in CR LF (a bare LF or no ending on the
// last line is taken too); the digest is the base64 of the file's 16-byte MD5, size and id are
// decimal (at most 15 digits each), the name is the rest of the line. A line that does not read
// so (a name that is empty or holds a NUL included) is counted as unreadable and left out; so
// are the lines past kMaxStoredFileEntries. Blank lines are ignored.
StoredFileList ParseStoredFileList(std::string_view body);

// More lines than any folder is expected to hold: the rest is not kept.
inline constexpr size_t kMaxStoredFileEntries = 100000;

}  // namespace vlm
