#include <windows.h>

#include "platform/directory_enumerator.h"
#include "platform/folder_search.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

// A junction or a symbolic link to a folder is never walked; a link to a file is uploaded as
// that file. Files the system marks as its own or as temporary are not uploaded.
EntryKind KindOf(const WIN32_FIND_DATAW& found) {
    const DWORD attributes = found.dwFileAttributes;
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return reparse ? EntryKind::kFolderLink : EntryKind::kFolder;
    }
    if (attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DEVICE)) {
        return EntryKind::kOther;
    }
    return EntryKind::kFile;
}

}  // namespace

struct DirectoryEnumerator::Listing {
    explicit Listing(HANDLE h) : find(h) {}
    ~Listing() { ::FindClose(find); }
    HANDLE find;
    WIN32_FIND_DATAW found{};
    bool pending = true;  // `found` holds an entry not handed out yet
};

DirectoryEnumerator::DirectoryEnumerator() = default;

DirectoryEnumerator::~DirectoryEnumerator() { Close(); }

int DirectoryEnumerator::Open(const std::string& folder) {
    Close();
    error_ = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE find = StartFolderSearch(folder, found);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        error_ = error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(error);
        return error_;
    }
    listing_ = std::make_unique<Listing>(find);
    listing_->found = found;
    return 0;
}

bool DirectoryEnumerator::Next(DirectoryEntry& entry) {
    if (!listing_) return false;
    for (;;) {
        if (!listing_->pending) {
            if (!::FindNextFileW(listing_->find, &listing_->found)) {
                const DWORD error = ::GetLastError();
                error_ = error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
                return false;
            }
        }
        listing_->pending = false;
        const WIN32_FIND_DATAW& found = listing_->found;
        if (IsDotEntry(found.cFileName)) continue;
        entry.name = Narrow(found.cFileName);
        entry.hidden = found.cFileName[0] == L'.';
        entry.kind = KindOf(found);
        return true;
    }
}

void DirectoryEnumerator::Close() { listing_.reset(); }

}  // namespace vlm
