/*
 * Decides which store a data folder serves. An owner file records the store's kind and identity:
 * ReadOwner reads it, and RecordOwner writes it through a synced temporary file that is then
 * linked or renamed into place. The public checks combine the owner file, whether the SQLite
 * database file is present, and the blob names, and they refuse a folder that another store's
 * blobs may be in, each with a StorageError saying what to do. TryLockSqliteFolder gives an SQLite
 * server an exclusive lock on the folder, and SameFolder compares two paths by device and inode.
 */
#include "server/store/data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>

#include "platform/path_util.h"
#include "server/store/blob_folder.h"
#include "server/store/private_files.h"

namespace vlm::server {
namespace {

// This is the first line of every owner file written; ReadOwner passes over it, since it matches
// neither a store= nor an identity= line.
constexpr char kOwnerHeading[] =
    "# The store whose blobs this data folder holds; vlm-server serves it for no other.\n";

[[noreturn]] void FailErrno(const std::string& what, int error) {
    throw StorageError(what + ": " + std::strerror(error));
}

const char* KindWord(SqlDialect kind) {
    return kind == SqlDialect::kSqlite ? "sqlite" : "postgresql";
}

std::string Describe(const StoreOwner& owner) {
    return std::string(owner.kind == SqlDialect::kSqlite ? "an SQLite" : "a PostgreSQL") +
           " store (identity " + owner.identity + ")";
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0;
}

// A few lines: whatever is longer is no owner file.
constexpr size_t kOwnerFileLimit = 4096;

// Returns no owner only when the file does not exist; any other open or read failure, or a file
// lacking either line, throws.
std::optional<StoreOwner> ReadOwner(const std::string& dataFolder) {
    const std::string path = JoinPath(dataFolder, kOwnerFile);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT) return std::nullopt;
        FailErrno("read " + path, errno);
    }
    // Only the bytes of one read, at most kOwnerFileLimit, are parsed; a read interrupted by a
    // signal is retried.
    char text[kOwnerFileLimit];
    ssize_t got = 0;
    do {
        got = ::read(fd.Get(), text, sizeof text);
    } while (got < 0 && errno == EINTR);
    if (got < 0) FailErrno("read " + path, errno);
    std::istringstream lines(std::string(text, static_cast<size_t>(got)));
    std::optional<SqlDialect> kind;
    std::string identity;
    // Later lines win, so store=sqlite followed by store=postgresql gives kPostgres. identity=
    // keeps everything after its nine characters, so identity=abc gives abc, and an empty value
    // counts as missing.
    for (std::string line; std::getline(lines, line);) {
        if (line == "store=sqlite") kind = SqlDialect::kSqlite;
        if (line == "store=postgresql") kind = SqlDialect::kPostgres;
        if (line.rfind("identity=", 0) == 0) identity = line.substr(9);
    }
    if (!kind || identity.empty()) {
        throw StorageError(path + " names no store: it holds no store= and identity= line");
    }
    return StoreOwner{*kind, identity};
}

std::string OwnerText(const StoreOwner& owner) {
    return std::string(kOwnerHeading) + "store=" + KindWord(owner.kind) +
           "\nidentity=" + owner.identity + "\n";
}

std::string AnotherFolder() {
    return "give the servers of each store a data folder of their own (--data)";
}

// Syncing the directory makes the link, rename and unlink done by RecordOwner durable, not just
// the file's contents.
void SyncFolder(const std::string& path) {
    const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.Valid() || ::fsync(folder.Get()) != 0) FailErrno("sync " + path, errno);
}

// Writes the owner file through a new file beside it, synced, then put in place: by a link,
// which fails when another process has recorded an owner meanwhile (the winner is then checked),
// or by a rename over the old one (`replace`).
void RecordOwner(const std::string& dataFolder, const StoreOwner& owner, bool replace) {
    EnsurePrivateFolder(dataFolder);
    const std::string path = JoinPath(dataFolder, kOwnerFile);
    std::random_device random;
    // The random suffix together with O_EXCL keeps two writers from sharing one temporary file; if
    // the name already exists, create fails.
    const std::string beside = path + "." + std::to_string(random()) + ".new";
    {
        const UniqueFd fd(::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.Valid()) FailErrno("create " + beside, errno);
        const std::string text = OwnerText(owner);
        if (::write(fd.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(fd.Get()) != 0) {
            // errno is saved before unlink can change it.
            const int error = errno;
            ::unlink(beside.c_str());
            FailErrno("write " + beside, error);
        }
    }
    // link fails with EEXIST when an owner file is already there, so a first owner is never
    // overwritten; rename replaces the old file in one step.
    const int placed =
        replace ? ::rename(beside.c_str(), path.c_str()) : ::link(beside.c_str(), path.c_str());
    const int error = errno;
    ::unlink(beside.c_str());
    // The temporary file is removed and the folder synced whether or not placing succeeded.
    SyncFolder(dataFolder);
    if (placed == 0) return;
    // Only a lost link race is recovered from; any other link failure, and every rename failure,
    // throws.
    if (replace || error != EEXIST) FailErrno("write " + path, error);
    // If another process recorded this same owner at the same moment, that counts as success.
    const auto winner = ReadOwner(dataFolder);
    if (winner && *winner != owner) {
        throw StorageError("the data folder " + dataFolder + " was taken by " + Describe(*winner) +
                           " at the same moment; " + AnotherFolder());
    }
}

std::string BlobFolderOf(const std::string& dataFolder) {
    return JoinPath(dataFolder, kBlobFolderName);
}

[[noreturn]] void RefuseUnknownBlobs(const std::string& dataFolder,
                                     const std::vector<std::string>& blobs, const char* why) {
    // For example, three names give "holds 3 blobs"; callers pass only a non-empty list, as
    // blobs.front() needs.
    const std::string count =
        blobs.size() == 1 ? "1 blob" : std::to_string(blobs.size()) + " blobs";
    throw StorageError("the data folder " + dataFolder + " holds " + count + " " + why +
                       " (such as " + blobs.front() +
                       "); they may be another store's, so it is not taken. Use another data "
                       "folder, or move those blobs out of " +
                       BlobFolderOf(dataFolder) + " if they are leftovers of no store");
}

std::vector<std::string> BlobNames(const std::string& dataFolder) {
    std::vector<std::string> names;
    for (auto& entry : ListBlobs(BlobFolderOf(dataFolder))) names.push_back(std::move(entry.name));
    return names;
}

}  // namespace

// Makes nothing: it only reads the owner file, checks whether the SQLite database is present, and
// at the end lists the blob names.
void RefuseFolderOfOtherKind(const std::string& dataFolder, SqlDialect kind) {
    const bool sqliteThere = Exists(JoinPath(dataFolder, kSqliteDatabaseFile));
    const auto owner = ReadOwner(dataFolder);
    // The owner file decides; without one, a present SQLite database file means the SQLite store
    // owns the folder.
    const bool sqliteOwns = owner ? owner->kind == SqlDialect::kSqlite : sqliteThere;
    // For example, with no owner file and vlm-server.db present, a request for PostgreSQL is
    // refused and pointed to import-sqlite.
    if (kind == SqlDialect::kPostgres && sqliteOwns) {
        throw StorageError("the data folder " + dataFolder +
                           " holds the SQLite store of a vlm-server without --database, whose "
                           "blobs are its own. To move that store to PostgreSQL, stop its server "
                           "and run: vlm-server --data " +
                           dataFolder + " --database URL import-sqlite " + dataFolder + "; else " +
                           AnotherFolder());
    }
    // The remaining checks apply to an SQLite store only.
    if (kind != SqlDialect::kSqlite) return;
    if (owner && owner->kind == SqlDialect::kPostgres) {
        throw StorageError("the data folder " + dataFolder + " belongs to " + Describe(*owner) +
                           ": serve it with --database and that store's database; else " +
                           AnotherFolder());
    }
    // An owner file that names an SQLite store whose database file is gone is refused.
    if (owner && !sqliteThere) {
        throw StorageError("the data folder " + dataFolder + " belongs to " + Describe(*owner) +
                           " whose database " + JoinPath(dataFolder, kSqliteDatabaseFile) +
                           " is missing: put it back, or use another data folder");
    }
    // A new SQLite store, with no owner file and no database, may not take a folder that already
    // holds blobs.
    if (!owner && !sqliteThere) {
        const auto blobs = BlobNames(dataFolder);
        if (!blobs.empty()) RefuseUnknownBlobs(dataFolder, blobs, "but no SQLite store");
    }
}

// Runs the kind checks first. It then accepts a matching owner file, or records a new one when
// there is none; in that case a PostgreSQL store must first know every blob in the folder, while
// an SQLite store records itself at once.
void TakeDataFolder(const std::string& dataFolder, const StoreOwner& store,
                    const std::function<std::vector<std::string>()>& unknownBlobs) {
    RefuseFolderOfOtherKind(dataFolder, store.kind);
    EnsurePrivateFolder(dataFolder);
    if (const auto owner = ReadOwner(dataFolder)) {
        EnsurePrivateFile(JoinPath(dataFolder, kOwnerFile), false);
        if (*owner == store) return;
        throw StorageError("the data folder " + dataFolder + " belongs to " + Describe(*owner) +
                           ", not to this one, " + Describe(store) + "; " + AnotherFolder());
    }
    // Without an owner file: an SQLite store's database in the folder says it is its own.
    if (store.kind == SqlDialect::kPostgres) {
        // unknownBlobs is called only here, for a PostgreSQL store and a folder without an owner
        // file.
        const auto unknown = unknownBlobs();
        if (!unknown.empty()) {
            RefuseUnknownBlobs(dataFolder, unknown,
                               "that no file of this store names and none of its servers made");
        }
    }
    // Recorded by link, so if another process wins the race, RecordOwner throws unless that
    // process recorded this same store.
    RecordOwner(dataFolder, store, false);
}

void CheckImportTarget(const std::string& dataFolder, const StoreOwner& target,
                       const std::string& sourceFolder, const StoreOwner& source) {
    // An owner file naming either the import's target or its source accepts the folder.
    if (const auto owner = ReadOwner(dataFolder)) {
        if (*owner == target || *owner == source) return;
        throw StorageError("the data folder " + dataFolder + " belongs to " + Describe(*owner) +
                           "; give import-sqlite an empty folder or the SQLite store's own");
    }
    // Without an owner file, the source's own folder is accepted, compared by device and inode
    // rather than by path text.
    if (SameFolder(dataFolder, sourceFolder)) return;
    if (Exists(JoinPath(dataFolder, kSqliteDatabaseFile))) {
        throw StorageError("the data folder " + dataFolder +
                           " holds another SQLite store; give import-sqlite an empty folder or "
                           "the SQLite store's own");
    }
    // Otherwise the folder must hold neither another SQLite database nor any blob.
    const auto blobs = BlobNames(dataFolder);
    if (!blobs.empty()) RefuseUnknownBlobs(dataFolder, blobs, "of no store being imported");
}

void ReplaceFolderOwner(const std::string& dataFolder, const StoreOwner& owner) {
    // Uses rename, so an existing owner file is replaced rather than refused.
    RecordOwner(dataFolder, owner, true);
}

// Creates the lock file if needed, then tries an exclusive flock without waiting; the lock lasts
// as long as the returned descriptor stays open.
UniqueFd TryLockSqliteFolder(const std::string& dataFolder) {
    const std::string path = JoinPath(dataFolder, kSqliteServerLockFile);
    EnsurePrivateFile(path, true);
    UniqueFd lock(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!lock.Valid()) FailErrno("open " + path, errno);
    if (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another process holds the lock, and the answer is then an invalid
        // descriptor; any other error throws.
        if (errno != EWOULDBLOCK) FailErrno("lock " + path, errno);
        return UniqueFd();
    }
    return lock;
}

// True only when both stat calls succeed and the device and inode match, so two spellings of one
// path, or a path through a symbolic link, compare equal; a missing path gives false.
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace vlm::server
