#include "platform/compiled_help_file.h"

#include <chm_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>

#include "platform/bounded_child.h"
#include "platform/file_reader.h"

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

// The help library trusts the archive's header and directory: a hostile file divides it by zero
// (a zero block or window size), makes it allocate gigabytes, or sends it round a chain of
// directory chunks for ever. So a file is first read whole in a child process, with bounded
// memory and CPU time; only one the child read to its end is opened here. A help file needs a
// few megabytes and a fraction of a second; the clock only stops a child stuck on its disk.
constexpr ChildBounds kTrialBounds{.cpuTime = std::chrono::seconds(3),
                                   .backstop = std::chrono::seconds(30),
                                   .extraMemory = size_t{1} << 30};

// The library opens files by name: the name of a descriptor this process holds is the very file
// that descriptor is open on, whatever has since happened to its path.
std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// One version of a file's content, known without reading a byte of it: a write to the file
// moves its change time, and another file renamed over its path has another inode.
struct FileVersion {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t changedSeconds;
    long changedNanoseconds;

    explicit FileVersion(const struct stat& info)
        : device(info.st_dev),
          inode(info.st_ino),
          size(info.st_size),
          changedSeconds(info.st_ctim.tv_sec),
          changedNanoseconds(info.st_ctim.tv_nsec) {}
    bool operator==(const FileVersion&) const = default;
};

bool Settled(const struct stat& info, std::chrono::system_clock::time_point now) {
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_ctim.tv_sec) +
            std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
    return changed + CompiledHelpFile::kSettledAge <= now;
}

// The versions the trial read whole, latest last. Each page of the viewer opens the help file,
// so the few last ones are all that is worth keeping.
class TriedVersions {
public:
    bool Contains(const FileVersion& version) const {
        const std::lock_guard<std::mutex> hold(mutex_);
        return std::find(versions_.begin(), versions_.end(), version) != versions_.end();
    }
    void Add(const FileVersion& version) {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (versions_.size() == kKept) versions_.pop_front();
        versions_.push_back(version);
    }

private:
    static constexpr size_t kKept = 8;
    mutable std::mutex mutex_;
    std::deque<FileVersion> versions_;
};

TriedVersions& Tried() {
    static TriedVersions tried;
    return tried;
}

}  // namespace

void CompiledHelpFile::ArchiveCloser::operator()(chmFile* archive) const { chm_close(archive); }

std::unique_ptr<CompiledHelpFile> CompiledHelpFile::Open(const std::string& path,
                                                         HelpFileError& error) {
    int openError = 0;
    // Refuses anything but a regular file, and a FIFO never blocks the open.
    const auto file = FileReader::Open(path, openError);
    if (!file) {
        error = openError == ENOENT || openError == ENOTDIR ? HelpFileError::kMissing
                                                            : HelpFileError::kUnreadable;
        return nullptr;
    }
    return Open(static_cast<int>(file->Native()), error);
}

std::unique_ptr<CompiledHelpFile> CompiledHelpFile::Open(int descriptor, HelpFileError& error) {
    // Taken before the file's change time is read: a version is remembered only when a later
    // write could not leave that time as it is.
    const auto now = std::chrono::system_clock::now();
    struct stat before {};
    if (::fstat(descriptor, &before) != 0 || !S_ISREG(before.st_mode)) {
        error = HelpFileError::kUnreadable;
        return nullptr;
    }
    const FileVersion version(before);
    if (!Tried().Contains(version)) {
        error = Trial(descriptor);
        if (error != HelpFileError::kNone) return nullptr;
        // What the trial read is what is opened only if nothing wrote to the file meanwhile.
        struct stat after {};
        if (::fstat(descriptor, &after) != 0 || FileVersion(after) != version) {
            error = HelpFileError::kUncheckable;
            return nullptr;
        }
        if (Settled(before, now)) Tried().Add(version);
    }
    return OpenUnchecked(descriptor, error);
}

std::unique_ptr<CompiledHelpFile> CompiledHelpFile::OpenUnchecked(int descriptor,
                                                                  HelpFileError& error) {
    chmFile* archive = chm_open(DescriptorPath(descriptor).c_str());
    if (!archive) {
        error = HelpFileError::kDamaged;
        return nullptr;
    }
    error = HelpFileError::kNone;
    return std::unique_ptr<CompiledHelpFile>(new CompiledHelpFile(archive));
}

HelpFileError CompiledHelpFile::Trial(int descriptor) {
    const auto readWhole = [descriptor] {
        HelpFileError error = HelpFileError::kNone;
        const auto help = OpenUnchecked(descriptor, error);
        if (!help) return false;
        for (const std::string& name : help->ListFiles()) help->Read(name);
        return true;
    };
    switch (RunBoundedChild(readWhole, kTrialBounds)) {
        case ChildOutcome::kSucceeded:
            return HelpFileError::kNone;
        case ChildOutcome::kFailed:
        case ChildOutcome::kOverCpuTime:
            return HelpFileError::kDamaged;
        case ChildOutcome::kOverBackstop:
        case ChildOutcome::kCouldNotStart:
            break;
    }
    return HelpFileError::kUncheckable;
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
