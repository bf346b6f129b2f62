#include "platform/compiled_help_file.h"

#include <chm_lib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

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

// Far longer than reading a real help file whole takes.
constexpr auto kTrialLimit = std::chrono::seconds(3);
constexpr auto kTrialPoll = std::chrono::milliseconds(5);

// What the trial may allocate beyond what the program has mapped already: a help file needs a
// few megabytes, while a hostile header asks for gigabytes.
constexpr rlim_t kTrialMemory = rlim_t{1} << 30;

// Bounds the address space of this (child) process to what it has now plus kTrialMemory.
void BoundTrialMemory() {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages == 0) return;
    const rlimit limit{
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + kTrialMemory,
        RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
}

// The child's side of the trial: opens, lists and reads every entry. Never returns. A fault
// ends it quietly: no core file, no handler of the program's (a crash report) runs.
[[noreturn]] void ReadWholeAndExit(const std::string& path) {
    BoundTrialMemory();
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(fault, SIG_DFL);
    HelpFileError error = HelpFileError::kNone;
    const auto help = CompiledHelpFile::OpenUnchecked(path, error);
    if (!help) _exit(1);
    for (const std::string& name : help->ListFiles()) help->Read(name);
    _exit(0);
}

// The help library trusts the archive's header and directory: a hostile file divides it by zero
// (a zero block or window size), makes it allocate gigabytes, or sends it round a chain of
// directory chunks for ever. So a file is first read whole in a child process, with bounded
// memory and time; only one the child read to its end is opened here.
bool ReadsWholeInAChild(const std::string& path) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ReadWholeAndExit(path);
    const auto deadline = std::chrono::steady_clock::now() + kTrialLimit;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(kTrialPoll);
    }
}

// The file's bytes, to tell one content from another; nothing when it cannot be read.
std::optional<std::string> Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    if (!(bytes << file.rdbuf())) return std::nullopt;
    return bytes.str();
}

// A file tried once is not tried again while its bytes are the same (each page of the viewer
// opens it).
bool TriedAndSound(const std::string& path) {
    const auto bytes = Contents(path);
    if (!bytes) return false;
    using Version = std::tuple<std::string, size_t, size_t>;
    const Version version{path, bytes->size(), std::hash<std::string>{}(*bytes)};
    static std::mutex mutex;
    static std::set<Version> sound;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (sound.count(version) != 0) return true;
    }
    if (!ReadsWholeInAChild(path)) return false;
    const std::lock_guard<std::mutex> hold(mutex);
    sound.insert(version);
    return true;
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
    if (!TriedAndSound(path)) {
        error = HelpFileError::kDamaged;
        return nullptr;
    }
    return OpenUnchecked(path, error);
}

std::unique_ptr<CompiledHelpFile> CompiledHelpFile::OpenUnchecked(const std::string& path,
                                                                  HelpFileError& error) {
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
