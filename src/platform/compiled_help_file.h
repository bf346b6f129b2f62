#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct chmFile;
struct chmUnitInfo;

namespace vlm {

// Why a compiled help file could not be opened.
enum class HelpFileError {
    kNone,
    kMissing,      // no file at the path
    kUnreadable,   // there, but not a readable regular file
    kDamaged,      // readable, but not a compiled help file (or a cut-off one)
    kUncheckable,  // the trial could not run or end: no process for it, a disk that did not
                   // answer, or the file was being written meanwhile
};

// A compiled HTML help file (.chm), read through chmlib: the pages, pictures and contents
// inside it, each named by its path in the archive ("/intro.html", "/images/window.png").
class CompiledHelpFile {
public:
    // The largest entry handed out; a damaged directory could claim any length at all.
    static constexpr size_t kMaxEntrySize = 64u << 20;

    // A file changed less than this long ago is tried again at every open: a change within
    // the same tick of the file system's clock (a whole second on some) keeps its change time.
    static constexpr auto kSettledAge = std::chrono::seconds(2);

    // Opens the file at `path`; null and the reason in `error` when it cannot be read. A file
    // the help library cannot read whole (a hostile one that would hang or crash it) is
    // kDamaged: it is tried in a child process first, unless this version of it (the same
    // device, inode, size and change time) has been tried already.
    static std::unique_ptr<CompiledHelpFile> Open(const std::string& path, HelpFileError& error);
    // The same for the file open at `descriptor`, which the caller keeps. The trial and the
    // reading both go through it: a file renamed over the path meanwhile is never the one read.
    static std::unique_ptr<CompiledHelpFile> Open(int descriptor, HelpFileError& error);

    CompiledHelpFile(const CompiledHelpFile&) = delete;
    CompiledHelpFile& operator=(const CompiledHelpFile&) = delete;

    // The paths of the ordinary files inside, in archive order (the compiler's own bookkeeping
    // entries are left out).
    std::vector<std::string> ListFiles() const;
    bool Contains(std::string_view name) const;
    // The bytes of `name` ("intro.html" or "/intro.html"; case does not matter); nothing when
    // it is absent, too large or cannot be decompressed whole.
    std::optional<std::string> Read(std::string_view name) const;

private:
    struct ArchiveCloser {
        void operator()(chmFile* archive) const;
    };

    explicit CompiledHelpFile(chmFile* archive) : archive_(archive) {}
    // Opens the file without the trial: one tried already, or in the trial itself.
    static std::unique_ptr<CompiledHelpFile> OpenUnchecked(int descriptor, HelpFileError& error);
    // Reads the file whole in a child process: kNone when that child got to the end.
    static HelpFileError Trial(int descriptor);
    bool Resolve(std::string_view name, chmUnitInfo& info) const;

    std::unique_ptr<chmFile, ArchiveCloser> archive_;
};

}  // namespace vlm
