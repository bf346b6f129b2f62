/*
 * Copies a whole store into another, empty database and blob folder, and counts stores. Tables
 * lists the copied tables and their columns; CopyStore reads every row of each inside one
 * transaction on the source, inserts it with the same values, ids included, into the target inside
 * another, copies or links each file's blob when the two blob folders differ, and carries over
 * blob_prefixes. It commits only when CountStore gives the same figures for both; any throw before
 * that rolls back the target's rows. The claim tables (nodes, upload_names, reservations) are not
 * copied.
 */
#include "server/store/store_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/path_util.h"
#include "server/store/data_folder.h"

namespace vlm::server {
namespace {

// Chooses which of Int or Bytes reads a column and which Bind overload writes it.
enum class Kind { kInt, kBytes };
struct Column {
    const char* name;
    Kind kind;
};
struct Table {
    const char* name;
    std::vector<Column> columns;
    // For these tables the PostgreSQL id sequence is moved past the largest copied id after the
    // copy.
    bool identity;  // its id column is made by the database
};

// In the order their references need.
const std::vector<Table>& Tables() {
    // accounts come before folders and account_log, which name a login, and folders before files,
    // which name a folder_id.
    static const std::vector<Table> tables = {
        {"accounts",
         {{"login", Kind::kBytes},
          {"password_md5", Kind::kBytes},
          {"quota", Kind::kInt},
          {"used", Kind::kInt}},
         false},
        {"folders",
         {{"id", Kind::kInt},
          {"login", Kind::kBytes},
          {"parent_id", Kind::kInt},
          {"name", Kind::kBytes},
          {"access", Kind::kInt},
          {"names", Kind::kInt}},
         true},
        {"files",
         {{"id", Kind::kInt},
          {"folder_id", Kind::kInt},
          {"name", Kind::kBytes},
          {"partial", Kind::kInt},
          {"size", Kind::kInt},
          {"md5", Kind::kBytes},
          {"blob", Kind::kBytes},
          {"changed_at", Kind::kInt}},
         true},
        {"account_log",
         {{"id", Kind::kInt}, {"login", Kind::kBytes}, {"at", Kind::kInt}, {"text", Kind::kBytes}},
         true},
    };
    return tables;
}

int64_t CountOf(SqlDatabase& db, const std::string& sql) {
    auto query = db.Prepare(sql);
    // An aggregate query always yields one row, so the Step result need not be checked.
    query.Step();
    return query.Int(0);
}

[[noreturn]] void FailErrno(const std::string& what) {
    // Appends the text of errno as it stands when called, so it is called straight after the
    // failing system call.
    throw StorageError(what + ": " + std::strerror(errno));
}

// A blob into the target folder: a hard link where both are on one file system, else a copy;
// synced either way before the database refers to it.
void CopyBlob(const std::string& from, const std::string& to) {
    // A hard link shares the source's data; any other failure than an existing target falls
    // through to a byte copy.
    if (::link(from.c_str(), to.c_str()) == 0) return;
    // An existing target is never overwritten; O_EXCL below keeps the same rule for the copy.
    if (errno == EEXIST) throw StorageError("blob " + to + " is there already");
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) FailErrno("open " + from);
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.Valid()) FailErrno("create " + to);
    // Reads and writes in 64 KiB chunks, retrying on EINTR and looping over short writes until
    // each chunk is fully written.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailErrno("read " + from);
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(out.Get(), buffer + put, static_cast<size_t>(got - put));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) FailErrno("write " + to);
            put += wrote;
        }
    }
    SyncBlob(out.Get());
}

}  // namespace

StoreCounts CountStore(SqlDatabase& db) {
    StoreCounts counts;
    counts.accounts = CountOf(db, "SELECT COUNT(*) FROM accounts");
    counts.folders = CountOf(db, "SELECT COUNT(*) FROM folders");
    counts.files = CountOf(db, "SELECT COUNT(*) FROM files WHERE partial = 0");
    counts.partials = CountOf(db, "SELECT COUNT(*) FROM files WHERE partial = 1");
    counts.logLines = CountOf(db, "SELECT COUNT(*) FROM account_log");
    // Sums the sizes of partial file rows as well as complete ones; COALESCE gives 0 on an empty
    // table.
    counts.bytes = CountOf(db, "SELECT COALESCE(SUM(size), 0) FROM files");
    return counts;
}

StoreCounts CopyStore(SqlDatabase& from, const std::string& fromBlobs, SqlDatabase& to,
                      BlobFolder& toBlobs) {
    // One consistent read, which also keeps writers of `from` out until the copy is made; it
    // changes nothing and is rolled back.
    const Transaction reading(from);
    Transaction transaction(to);
    // Only accounts are checked for being empty.
    if (CountOf(to, "SELECT COUNT(*) FROM accounts") != 0) {
        throw StorageError("the target database holds accounts already; copy into an empty one");
    }
    // When both paths name the same folder the blobs are already in place and only rows are
    // copied.
    const bool moveBlobs = !SameFolder(fromBlobs, toBlobs.PathOf(""));
    for (const auto& table : Tables()) {
        // For accounts this builds names "login, password_md5, quota, used" and marks "?, ?, ?,
        // ?".
        std::string names, marks;
        for (const auto& column : table.columns) {
            names += std::string(names.empty() ? "" : ", ") + column.name;
            marks += marks.empty() ? "?" : ", ?";
        }
        auto rows = from.Prepare(std::string("SELECT ") + names + " FROM " + table.name);
        const std::string insert =
            std::string("INSERT INTO ") + table.name + "(" + names + ") VALUES(" + marks + ")";
        while (rows.Step()) {
            auto row = to.Prepare(insert);
            for (size_t i = 0; i < table.columns.size(); ++i) {
                const int column = static_cast<int>(i);
                if (table.columns[i].kind == Kind::kInt) {
                    row.Bind(column + 1, rows.Int(column));
                } else {
                    row.Bind(column + 1, rows.Bytes(column));
                }
                if (moveBlobs && std::string_view(table.columns[i].name) == "blob") {
                    // The blob column holds a name relative to the blob folder; it is joined to
                    // the source folder and resolved in the target folder.
                    CopyBlob(JoinPath(fromBlobs, rows.Bytes(column)),
                             toBlobs.PathOf(rows.Bytes(column)));
                }
            }
            row.Run();
        }
        // The ids made from now on follow the copied ones.
        if (table.identity && to.Dialect() == SqlDialect::kPostgres) {
            // With is_called false the next value given is exactly the one set: a largest copied
            // id of 41 gives 42 next, and an empty table gives 1.
            to.Prepare(std::string("SELECT setval(pg_get_serial_sequence('") + table.name +
                       "', 'id'), COALESCE((SELECT MAX(id) FROM " + table.name +
                       "), 0) + 1, false)")
                .Run();
        }
    }
    // The target's sweep may remove a copied blob once no file row refers to it.
    auto prefixes = from.Prepare("SELECT prefix FROM blob_prefixes");
    while (prefixes.Step()) {
        to.Prepare("INSERT INTO blob_prefixes(prefix) VALUES(?) ON CONFLICT DO NOTHING")
            .Bind(1, prefixes.Bytes(0))
            .Run();
    }
    // Syncs the target folder after every blob is placed and before the rows that refer to them
    // commit.
    if (moveBlobs) toBlobs.SyncFolder();
    const StoreCounts source = CountStore(from);
    const StoreCounts copied = CountStore(to);
    // Both counts are taken inside the open transactions, so they compare the source as read with
    // the target as written.
    if (!(source == copied)) {
        throw StorageError("the copy does not count the same as its source; nothing was copied");
    }
    transaction.Commit();
    return copied;
}

}  // namespace vlm::server
