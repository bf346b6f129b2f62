/*
 * Lists one folder on POSIX with opendir and readdir and classifies each entry for the upload
 * walk. The type that readdir reports is used when it is definite. A link or an unknown type is
 * checked with fstatat relative to the open folder, so a link to a file counts as a file and a
 * link to a folder as kFolderLink. Open must come before Next, and Close or a new Open ends the
 * listing.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/directory_enumerator.h"

namespace vlm {
namespace {

// The first look is at the entry itself, without following links. Only a symbolic link is then
// followed, and a dangling link fails that second look and counts as kOther.
EntryKind KindOf(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
    if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    if (!S_ISLNK(st.st_mode) || ::fstatat(dirFd, name, &st, 0) != 0) return EntryKind::kOther;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    return S_ISDIR(st.st_mode) ? EntryKind::kFolderLink : EntryKind::kOther;
}

}  // namespace

struct DirectoryEnumerator::Listing {
    explicit Listing(DIR* d) : dir(d) {}
    ~Listing() { ::closedir(dir); }
    DIR* dir;
};

DirectoryEnumerator::DirectoryEnumerator() = default;

DirectoryEnumerator::~DirectoryEnumerator() { Close(); }

int DirectoryEnumerator::Open(const std::string& folder) {
    Close();
    error_ = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error_ = errno;
    } else {
        listing_ = std::make_unique<Listing>(dir);
    }
    return error_;
}

bool DirectoryEnumerator::Next(DirectoryEntry& entry) {
    if (!listing_) return false;
    for (;;) {
        // readdir returns null both at the end and on failure. Clearing errno first tells the two
        // apart, so Error() is 0 at the normal end.
        errno = 0;
        const dirent* d = ::readdir(listing_->dir);
        if (!d) {
            error_ = errno;
            return false;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        entry.name = d->d_name;
        entry.hidden = d->d_name[0] == '.';
        switch (d->d_type) {
            case DT_DIR: entry.kind = EntryKind::kFolder; break;
            case DT_REG: entry.kind = EntryKind::kFile; break;
            case DT_LNK:
            // Some file systems report DT_UNKNOWN for every entry, so such entries are examined
            // the same way as links.
            case DT_UNKNOWN: entry.kind = KindOf(::dirfd(listing_->dir), d->d_name); break;
            default: entry.kind = EntryKind::kOther; break;
        }
        return true;
    }
}

void DirectoryEnumerator::Close() { listing_.reset(); }

}  // namespace vlm
