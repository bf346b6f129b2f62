#pragma once

#include <string>
#include <vector>

#include "server/store/server_store.h"

namespace vlm::server {

// The body of the "FolderList" reply: per folder, in depth-first order, one NUL-ended entry
// "level:name", a TAB and the right: the folder's id when the account may write it, "VIEW" or
// "NOACCESS" otherwise. An empty entry (one more NUL) ends the list.
std::string FolderListBody(const std::vector<FolderEntry>& tree);

}  // namespace vlm::server
