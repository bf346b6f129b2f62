/*
 * Builds the FolderList reply body in one pass over the depth-first tree: each folder's level,
 * name and right text, then one more NUL that ends the list.
 */
#include "server/service/folder_list_body.h"

namespace vlm::server {
namespace {

std::string RightText(const Folder& folder) {
    switch (folder.access) {
        case FolderAccess::kOwn:
            return std::to_string(folder.id);
        case FolderAccess::kView:
            return "VIEW";
        case FolderAccess::kNone:
            return "NOACCESS";
    }
    // Reached only for a value outside the enum, which is then shown as no access.
    return "NOACCESS";
}

}  // namespace

std::string FolderListBody(const std::vector<FolderEntry>& tree) {
    std::string body;
    for (const auto& entry : tree) {
        body += std::to_string(entry.level);
        body += ':';
        body += entry.folder.name;
        body += '\t';
        body += RightText(entry.folder);
        body += '\0';
    }
    body += '\0';
    return body;
}

}  // namespace vlm::server
