#include "server/store/server_store.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "platform/clock.h"
#include "platform/path_util.h"
#include "server/store/private_files.h"

namespace vlm::server {
namespace {

constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
    login BLOB PRIMARY KEY,
    password_md5 BLOB NOT NULL,
    quota INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS folders(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    login BLOB NOT NULL REFERENCES accounts(login),
    parent_id INTEGER NOT NULL,
    name BLOB NOT NULL,
    access INTEGER NOT NULL,
    UNIQUE(login, parent_id, name));
CREATE TABLE IF NOT EXISTS files(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    folder_id INTEGER NOT NULL REFERENCES folders(id),
    name BLOB NOT NULL,
    partial INTEGER NOT NULL,
    size INTEGER NOT NULL,
    md5 BLOB NOT NULL,
    blob BLOB NOT NULL UNIQUE,
    changed_at INTEGER NOT NULL DEFAULT 0,
    UNIQUE(folder_id, name, partial));
CREATE TABLE IF NOT EXISTS account_log(
    id INTEGER PRIMARY KEY,
    login BLOB NOT NULL REFERENCES accounts(login),
    at INTEGER NOT NULL,
    text BLOB NOT NULL);
)sql";

constexpr char kFileColumns[] =
    "SELECT id, folder_id, name, size, md5, blob, changed_at FROM files ";

// SQLite makes these beside the database, with the database's mode.
constexpr const char* kDatabaseSideFiles[] = {"-wal", "-shm", "-journal"};

// The database in the data folder, both closed to other users.
std::string PrivateDatabase(const std::string& dataFolder) {
    EnsurePrivateFolder(dataFolder);
    const std::string path = JoinPath(dataFolder, "vlm-server.db");
    EnsurePrivateFile(path, true);
    for (const char* suffix : kDatabaseSideFiles) EnsurePrivateFile(path + suffix, false);
    return path;
}

std::string_view DigestBytes(const Md5Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

Md5Digest DigestFrom(const std::string& bytes) {
    Md5Digest digest{};
    std::memcpy(digest.data(), bytes.data(), std::min(bytes.size(), digest.size()));
    return digest;
}

Folder ReadFolder(const Statement& row) {
    return Folder{row.Int(0), row.Int(1), row.Bytes(2), static_cast<FolderAccess>(row.Int(3))};
}

int64_t Now() { return CurrentClock().NowSeconds(); }

// Byte figures from the database are added and compared without overflow: a result beyond the
// range stops at its end, which keeps every comparison the right way round.
int64_t Minus(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t Plus(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A data folder made before partial copies had an age: their age counts from now.
void AddChangeTimes(Database& db) {
    if (db.Prepare("SELECT 1 FROM pragma_table_info('files') WHERE name = 'changed_at'").Step()) {
        return;
    }
    Transaction transaction(db);
    db.Execute("ALTER TABLE files ADD COLUMN changed_at INTEGER NOT NULL DEFAULT 0");
    db.Prepare("UPDATE files SET changed_at = ?").Bind(1, Now()).Run();
    transaction.Commit();
}

}  // namespace

int64_t QuotaRoom(int64_t quota, int64_t used, int64_t held) {
    return Minus(Minus(quota, used), held);
}

std::optional<int64_t> SpaceToHold(int64_t room, const UploadSpace& upload) {
    const int64_t replaced = upload.resume ? 0 : upload.partial;
    const int64_t onceComplete = Minus(Minus(upload.length, upload.stored), replaced);
    if (onceComplete > room) return std::nullopt;
    const int64_t ifCut = Minus(upload.length, replaced);
    return std::max<int64_t>({0, onceComplete, std::min(ifCut, room)});
}

SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      login_(std::move(other.login_)),
      bytes_(std::exchange(other.bytes_, 0)),
      partialLimit_(std::exchange(other.partialLimit_, 0)) {}

SpaceReservation& SpaceReservation::operator=(SpaceReservation&& other) noexcept {
    if (this != &other) {
        Release();
        store_ = std::exchange(other.store_, nullptr);
        login_ = std::move(other.login_);
        bytes_ = std::exchange(other.bytes_, 0);
        partialLimit_ = std::exchange(other.partialLimit_, 0);
    }
    return *this;
}

void SpaceReservation::Release() {
    if (!store_) return;
    const std::lock_guard<std::mutex> hold(store_->mutex_);
    store_->SettleLocked(*this);
}

std::optional<FolderAccess> ParseFolderAccess(std::string_view text) {
    if (text == "own") return FolderAccess::kOwn;
    if (text == "view") return FolderAccess::kView;
    if (text == "none") return FolderAccess::kNone;
    return std::nullopt;
}

ServerStore::ServerStore(const std::string& dataFolder)
    : db_(PrivateDatabase(dataFolder)), blobs_(JoinPath(dataFolder, "blobs")) {
    db_.Execute(kSchema);
    AddChangeTimes(db_);
}

bool ServerStore::PutAccount(std::string_view login, std::string_view password, int64_t quota,
                             bool replace) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const Md5Digest md5 = Md5Of(password.data(), password.size());
    Transaction transaction(db_);
    const bool exists = db_.Prepare("SELECT 1 FROM accounts WHERE login = ?").Bind(1, login).Step();
    if (!exists) {
        db_.Prepare("INSERT INTO accounts(login, password_md5, quota) VALUES(?, ?, ?)")
            .Bind(1, login)
            .Bind(2, DigestBytes(md5))
            .Bind(3, quota)
            .Run();
    } else if (replace) {
        db_.Prepare("UPDATE accounts SET password_md5 = ?, quota = ? WHERE login = ?")
            .Bind(1, DigestBytes(md5))
            .Bind(2, quota)
            .Bind(3, login)
            .Run();
    }
    transaction.Commit();
    return !exists;
}

std::optional<Account> ServerStore::FindAccount(std::string_view login) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query = db_.Prepare("SELECT login, password_md5, quota FROM accounts WHERE login = ?");
    query.Bind(1, login);
    if (!query.Step()) return std::nullopt;
    return Account{query.Bytes(0), DigestFrom(query.Bytes(1)), query.Int(2)};
}

int64_t ServerStore::BytesUsed(std::string_view login) {
    const std::lock_guard<std::mutex> hold(mutex_);
    return BytesUsedLocked(login);
}

std::optional<SpaceReservation> ServerStore::ReserveSpace(std::string_view login, int64_t quota,
                                                          const UploadSpace& upload) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto bytes =
        SpaceToHold(QuotaRoom(quota, BytesUsedLocked(login), ReservedLocked(login)), upload);
    if (!bytes) return std::nullopt;
    SpaceReservation reservation;
    reservation.store_ = this;
    reservation.login_ = std::string(login);
    reservation.bytes_ = *bytes;
    reservation.partialLimit_ = Plus(upload.partial, *bytes);
    // Within the room, so the sum stays within the quota.
    reserved_[reservation.login_] += *bytes;
    return reservation;
}

int64_t ServerStore::ReservedLocked(std::string_view login) const {
    const auto reserved = reserved_.find(login);
    return reserved == reserved_.end() ? 0 : reserved->second;
}

void ServerStore::SettleLocked(SpaceReservation& reservation) {
    if (!reservation.store_) return;
    const auto reserved = reserved_.find(reservation.login_);
    if (reserved != reserved_.end() && (reserved->second -= reservation.bytes_) <= 0) {
        reserved_.erase(reserved);
    }
    reservation.store_ = nullptr;
    reservation.bytes_ = 0;
}

int64_t ServerStore::BytesUsedLocked(std::string_view login) {
    auto query = db_.Prepare(
        "SELECT COALESCE(SUM(files.size), 0) FROM files JOIN folders ON files.folder_id = "
        "folders.id WHERE folders.login = ?");
    query.Bind(1, login).Step();
    return query.Int(0);
}

std::vector<FolderEntry> ServerStore::FolderTree(std::string_view login) {
    std::map<int64_t, std::vector<Folder>> children;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        auto query = db_.Prepare(
            "SELECT id, parent_id, name, access FROM folders WHERE login = ? ORDER BY id");
        query.Bind(1, login);
        while (query.Step()) {
            Folder folder = ReadFolder(query);
            children[folder.parentId].push_back(std::move(folder));
        }
    }
    // Walk without recursion: a stack of (folder, level), children pushed in reverse so that
    // they come out in the order they were made.
    std::vector<FolderEntry> tree;
    std::vector<FolderEntry> pending;
    auto pushChildren = [&](int64_t parentId, int level) {
        const auto found = children.find(parentId);
        if (found == children.end()) return;
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
            pending.push_back(FolderEntry{*it, level});
        }
    };
    pushChildren(0, 0);
    while (!pending.empty()) {
        FolderEntry entry = std::move(pending.back());
        pending.pop_back();
        pushChildren(entry.folder.id, entry.level + 1);
        tree.push_back(std::move(entry));
    }
    return tree;
}

std::optional<Folder> ServerStore::FindFolder(std::string_view login, int64_t id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query =
        db_.Prepare("SELECT id, parent_id, name, access FROM folders WHERE login = ? AND id = ?");
    query.Bind(1, login).Bind(2, id);
    if (!query.Step()) return std::nullopt;
    return ReadFolder(query);
}

ServerStore::ChildFolder ServerStore::EnsureChildFolder(std::string_view login, int64_t parentId,
                                                        std::string_view name,
                                                        FolderAccess access) {
    const std::lock_guard<std::mutex> hold(mutex_);
    Transaction transaction(db_);
    {
        auto query = db_.Prepare(
            "SELECT id, parent_id, name, access FROM folders WHERE login = ? AND parent_id = ? "
            "AND name = ?");
        query.Bind(1, login).Bind(2, parentId).Bind(3, name);
        if (query.Step()) return ChildFolder{ReadFolder(query), false};
    }
    db_.Prepare("INSERT INTO folders(login, parent_id, name, access) VALUES(?, ?, ?, ?)")
        .Bind(1, login)
        .Bind(2, parentId)
        .Bind(3, name)
        .Bind(4, static_cast<int64_t>(access))
        .Run();
    const int64_t id = db_.LastInsertId();
    transaction.Commit();
    return ChildFolder{Folder{id, parentId, std::string(name), access}, true};
}

void ServerStore::SetFolderAccess(int64_t id, FolderAccess access) {
    const std::lock_guard<std::mutex> hold(mutex_);
    db_.Prepare("UPDATE folders SET access = ? WHERE id = ?")
        .Bind(1, static_cast<int64_t>(access))
        .Bind(2, id)
        .Run();
}

std::vector<StoredFile> ServerStore::ReadFiles(Statement& query) {
    std::vector<StoredFile> files;
    while (query.Step()) {
        files.push_back(StoredFile{query.Int(0), query.Int(1), query.Bytes(2), query.Int(3),
                                   DigestFrom(query.Bytes(4)), query.Bytes(5), query.Int(6)});
    }
    return files;
}

std::optional<StoredFile> ServerStore::FindFile(int64_t folderId, std::string_view name,
                                                FileState state) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query =
        db_.Prepare(std::string(kFileColumns) + "WHERE folder_id = ? AND name = ? AND partial = ?");
    query.Bind(1, folderId).Bind(2, name).Bind(3, static_cast<int64_t>(state));
    auto files = ReadFiles(query);
    if (files.empty()) return std::nullopt;
    return std::move(files.front());
}

std::optional<StoredFile> ServerStore::FindStoredFileById(std::string_view login, int64_t id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query = db_.Prepare(std::string(kFileColumns) +
                             "WHERE id = ? AND partial = 0 AND folder_id IN (SELECT id FROM "
                             "folders WHERE login = ?)");
    query.Bind(1, id).Bind(2, login);
    auto files = ReadFiles(query);
    if (files.empty()) return std::nullopt;
    return std::move(files.front());
}

std::vector<StoredFile> ServerStore::ListStoredFiles(int64_t folderId) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query =
        db_.Prepare(std::string(kFileColumns) + "WHERE folder_id = ? AND partial = 0 ORDER BY id");
    query.Bind(1, folderId);
    return ReadFiles(query);
}

int64_t ServerStore::CountFileNames(int64_t folderId) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query = db_.Prepare("SELECT COUNT(DISTINCT name) FROM files WHERE folder_id = ?");
    query.Bind(1, folderId).Step();
    return query.Int(0);
}

int64_t ServerStore::InsertFile(int64_t folderId, std::string_view name, FileState state,
                                const std::string& blob, int64_t size, const Md5Digest& md5) {
    db_.Prepare(
           "INSERT INTO files(folder_id, name, partial, size, md5, blob, changed_at) "
           "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .Bind(1, folderId)
        .Bind(2, name)
        .Bind(3, static_cast<int64_t>(state))
        .Bind(4, size)
        .Bind(5, DigestBytes(md5))
        .Bind(6, blob)
        .Bind(7, Now())
        .Run();
    return db_.LastInsertId();
}

StoredFile ServerStore::CommitFile(int64_t folderId, std::string_view name, const std::string& blob,
                                   int64_t size, const Md5Digest& md5,
                                   SpaceReservation& reservation) {
    std::vector<std::string> replaced;
    int64_t id = 0;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        Transaction transaction(db_);
        {
            auto previous =
                db_.Prepare("SELECT id, blob FROM files WHERE folder_id = ? AND name = ?");
            previous.Bind(1, folderId).Bind(2, name);
            while (previous.Step()) {
                if (previous.Bytes(1) == blob) {
                    id = previous.Int(0);  // the partial copy this upload completed
                } else {
                    replaced.push_back(previous.Bytes(1));
                }
            }
        }
        db_.Prepare("DELETE FROM files WHERE folder_id = ? AND name = ? AND blob != ?")
            .Bind(1, folderId)
            .Bind(2, name)
            .Bind(3, blob)
            .Run();
        if (id != 0) {
            db_.Prepare(
                   "UPDATE files SET partial = 0, size = ?, md5 = ?, changed_at = ? WHERE id = ?")
                .Bind(1, size)
                .Bind(2, DigestBytes(md5))
                .Bind(3, Now())
                .Bind(4, id)
                .Run();
        } else {
            id = InsertFile(folderId, name, FileState::kStored, blob, size, md5);
        }
        transaction.Commit();
        SettleLocked(reservation);
    }
    for (const auto& old : replaced) blobs_.Remove(old);
    return StoredFile{id, folderId, std::string(name), size, md5, blob};
}

bool ServerStore::KeepPartialCopy(int64_t folderId, std::string_view name, const std::string& blob,
                                  int64_t size, const Md5Digest& md5,
                                  SpaceReservation& reservation) {
    std::optional<std::string> replaced;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // The copy now counts in the account's bytes instead.
        SettleLocked(reservation);
        Transaction transaction(db_);
        struct Previous {
            int64_t id;
            std::string blob;
            int64_t size;
        };
        std::optional<Previous> previous;
        {
            auto query = db_.Prepare(
                "SELECT id, blob, size FROM files WHERE folder_id = ? AND name = ? AND "
                "partial = 1");
            query.Bind(1, folderId).Bind(2, name);
            if (query.Step()) previous = Previous{query.Int(0), query.Bytes(1), query.Int(2)};
        }
        if (!QuotaTakesLocked(folderId, Minus(size, previous ? previous->size : 0))) return false;
        if (previous && previous->blob == blob) {
            db_.Prepare("UPDATE files SET size = ?, md5 = ?, changed_at = ? WHERE id = ?")
                .Bind(1, size)
                .Bind(2, DigestBytes(md5))
                .Bind(3, Now())
                .Bind(4, previous->id)
                .Run();
        } else {
            if (previous) replaced = previous->blob;
            db_.Prepare("DELETE FROM files WHERE folder_id = ? AND name = ? AND partial = 1")
                .Bind(1, folderId)
                .Bind(2, name)
                .Run();
            InsertFile(folderId, name, FileState::kPartial, blob, size, md5);
        }
        transaction.Commit();
    }
    if (replaced) blobs_.Remove(*replaced);
    return true;
}

bool ServerStore::QuotaTakesLocked(int64_t folderId, int64_t growth) {
    if (growth <= 0) return true;
    auto query = db_.Prepare(
        "SELECT folders.login, accounts.quota FROM folders JOIN accounts ON accounts.login = "
        "folders.login WHERE folders.id = ?");
    if (!query.Bind(1, folderId).Step()) return false;
    const std::string login = query.Bytes(0);
    return growth <= QuotaRoom(query.Int(1), BytesUsedLocked(login), ReservedLocked(login));
}

void ServerStore::TouchFile(int64_t id) {
    const std::lock_guard<std::mutex> hold(mutex_);
    db_.Prepare("UPDATE files SET changed_at = ? WHERE id = ?").Bind(1, Now()).Bind(2, id).Run();
}

std::vector<PartialCopy> ServerStore::PartialCopies() {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query = db_.Prepare(
        "SELECT files.id, folder_id, files.name, size, md5, blob, changed_at, folders.login "
        "FROM files JOIN folders ON files.folder_id = folders.id WHERE partial = 1 "
        "ORDER BY changed_at, files.id");
    std::vector<PartialCopy> copies;
    while (query.Step()) {
        copies.push_back(PartialCopy{
            query.Bytes(7), StoredFile{query.Int(0), query.Int(1), query.Bytes(2), query.Int(3),
                                       DigestFrom(query.Bytes(4)), query.Bytes(5), query.Int(6)}});
    }
    return copies;
}

bool ServerStore::RemovePartialCopy(int64_t id, int64_t changedBefore) {
    std::string blob;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        Transaction transaction(db_);
        {
            auto query = db_.Prepare(
                "SELECT blob FROM files WHERE id = ? AND partial = 1 AND changed_at < ?");
            query.Bind(1, id).Bind(2, changedBefore);
            if (!query.Step()) return false;
            blob = query.Bytes(0);
        }
        db_.Prepare("DELETE FROM files WHERE id = ?").Bind(1, id).Run();
        transaction.Commit();
    }
    blobs_.Remove(blob);
    return true;
}

void ServerStore::AppendLog(std::string_view login, std::string_view text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    db_.Prepare("INSERT INTO account_log(login, at, text) VALUES(?, ?, ?)")
        .Bind(1, login)
        .Bind(2, static_cast<int64_t>(std::time(nullptr)))
        .Bind(3, text)
        .Run();
}

std::vector<std::string> ServerStore::AccountLog(std::string_view login) {
    const std::lock_guard<std::mutex> hold(mutex_);
    auto query = db_.Prepare("SELECT text FROM account_log WHERE login = ? ORDER BY id");
    query.Bind(1, login);
    std::vector<std::string> lines;
    while (query.Step()) lines.push_back(query.Bytes(0));
    return lines;
}

int ServerStore::RemoveUnreferencedBlobs() {
    std::set<std::string> referenced;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        auto query = db_.Prepare("SELECT blob FROM files");
        while (query.Step()) referenced.insert(query.Bytes(0));
    }
    return blobs_.RemoveUnreferenced(referenced);
}

}  // namespace vlm::server
