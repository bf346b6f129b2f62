#pragma once

#include "server/server_command_line.h"
#include "server/store/server_store.h"

namespace vlm::server {

// add-user: adds the account, or gives an existing one the new password and quota; the password
// comes from standard input or the terminal (ReadNewPassword). Prints what it did; returns the
// exit status.
int RunAddUser(ServerStore& store, const AddUserCommand& command);

// add-folder: makes the folder path exist (missing parents as own) and gives the last folder the
// right. Prints what it did; returns the exit status.
int RunAddFolder(ServerStore& store, const AddFolderCommand& command);

// partials: lists the partial copies of interrupted uploads (account, folder id, size, last
// change, name with its control characters escaped), oldest first; with --remove-older-than,
// removes those unchanged for that many days and says so. Returns the exit status.
int RunPartials(ServerStore& store, const PartialsCommand& command);

// check: compares every account's recorded bytes and every folder's recorded file names with
// what its files and partial copies hold, and prints each difference (set right with --repair)
// and a summary. Returns 1 when a difference was found, even when repaired.
int RunCheck(ServerStore& store, const CheckCommand& command);

// import-sqlite: copies the SQLite store of the command's data folder into `store` (on an empty
// PostgreSQL database) and prints the counts, which it has checked. Returns the exit status.
int RunImportSqlite(ServerStore& store, const ImportSqliteCommand& command);

// --demo: the account demo and its folders, each added only when absent.
void AddDemoAccount(ServerStore& store);

}  // namespace vlm::server
