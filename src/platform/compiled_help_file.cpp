#include "platform/compiled_help_file.h"

#include <chm_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vlm {
namespace {

std::string ArchivePath(std::string_view name) {
    std::string path;
    if (!name.starts_with('/')) path.push_back('/');
    path.append(name);
    return path;
}

int CollectPath(chmFile*, chmUnitInfo* info, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(info->path);
    return CHM_ENUMERATOR_CONTINUE;
}

}  // namespace

void CompiledHelpFile::ArchiveCloser::operator()(chmFile* archive) const { chm_close(archive); }

std::unique_ptr<CompiledHelpFile> CompiledHelpFile::Open(const std::string& path,
                                                         HelpFileError& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno == ENOENT || errno == ENOTDIR ? HelpFileError::kMissing
                                                    : HelpFileError::kUnreadable;
        return nullptr;
    }
    // Anything but a regular file is refused before chmlib opens it: a FIFO would block.
    if (!S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0) {
        error = HelpFileError::kUnreadable;
        return nullptr;
    }
    chmFile* archive = chm_open(path.c_str());
    if (!archive) {
        error = HelpFileError::kDamaged;
        return nullptr;
    }
    error = HelpFileError::kNone;
    return std::unique_ptr<CompiledHelpFile>(new CompiledHelpFile(archive));
}

std::vector<std::string> CompiledHelpFile::ListFiles() const {
    std::vector<std::string> paths;
    chm_enumerate(archive_.get(), CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, CollectPath, &paths);
    return paths;
}

bool CompiledHelpFile::Resolve(std::string_view name, chmUnitInfo& info) const {
    const std::string path = ArchivePath(name);
    return path.size() <= CHM_MAX_PATHLEN &&
           chm_resolve_object(archive_.get(), path.c_str(), &info) == CHM_RESOLVE_SUCCESS;
}

bool CompiledHelpFile::Contains(std::string_view name) const {
    chmUnitInfo info{};
    return Resolve(name, info);
}

std::optional<std::string> CompiledHelpFile::Read(std::string_view name) const {
    chmUnitInfo info{};
    if (!Resolve(name, info) || info.length > kMaxEntrySize) return std::nullopt;
    std::string bytes(static_cast<size_t>(info.length), '\0');
    if (bytes.empty()) return bytes;
    const LONGINT64 read =
        chm_retrieve_object(archive_.get(), &info, reinterpret_cast<unsigned char*>(bytes.data()),
                            0, static_cast<LONGINT64>(info.length));
    if (read != static_cast<LONGINT64>(info.length)) return std::nullopt;
    return bytes;
}

}  // namespace vlm
