/*
 * Provides test fixtures that undo themselves: a uniquely named temporary folder removed on
 * destruction, an environment variable restored on destruction, and a profile sandbox built from
 * both plus the current directory. ProfileSandbox relies on member order: folder_ exists before
 * config_ and data_ point the variables into it, and cwd_ is captured at construction for the
 * destructor to put back.
 */
#include "support/sandbox.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/console.h"
#include "platform/fs_path.h"
#include "support/file_bytes.h"

#ifdef _WIN32
#include "platform/wide_text.h"
#endif

namespace vlm::test {

namespace fs = std::filesystem;

namespace {

// Sets the variable, or removes it for nullopt, where the program reads it (on Windows the
// process's wide environment, which the runtime's copy follows).
void SetEnvironment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    ::_wputenv_s(Widen(name).c_str(), value ? Widen(*value).c_str() : L"");
#else
    // The final argument 1 overwrites a value already set.
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

}  // namespace

TempFolder::TempFolder(std::string_view name) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // A name that already exists is retried with a new random suffix, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / FsPath(std::string(name) + "-" + std::to_string(random()));
        std::error_code error;
        // create_directory returns false with no error when the folder already exists, which sends
        // the loop to the next attempt.
        if (fs::create_directory(candidate, error)) {
            // canonical resolves symbolic links, so path() matches a fully resolved path.
            path_ = Utf8Text(fs::canonical(candidate));
            return;
        }
        // Any real error aborts at once, since retrying another name would not help.
        if (error) {
            throw std::runtime_error("no temporary folder " + Utf8Text(candidate) + ": " +
                                     error.message());
        }
    }
    throw std::runtime_error("no free temporary folder name for " + std::string(name));
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; anything it cannot remove is
    // left in place.
    fs::remove_all(FsPath(path_), ignored);
}

std::string TempFolder::operator/(std::string_view relative) const {
    // make_preferred turns '/' into the platform's separator, so "a/b" becomes "a\b" on Windows.
    return Utf8Text((FsPath(path_) / FsPath(std::string(relative))).make_preferred());
}

std::string TempFolder::File(std::string_view relative, size_t size,
                             std::optional<int64_t> modified) const {
    const std::string file = *this / relative;
    // The content is `size` copies of 'x'; for example, size 3 writes "xxx".
    WriteFileBytes(file, std::string(size, 'x'));
    if (modified) {
        // modified counts seconds since the Unix epoch; it goes through the system clock to the
        // file clock.
        const std::chrono::sys_seconds when{std::chrono::seconds(*modified)};
        fs::last_write_time(FsPath(file), std::chrono::file_clock::from_sys(when));
    }
    return file;
}

std::string TempFolder::Folder(std::string_view relative) const {
    // An existing folder is no error here.
    fs::create_directories(FsPath(*this / relative));
    return *this / relative;
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), old_(EnvironmentValue(name)) {
    // A nullptr value becomes nullopt, which removes the variable.
    SetEnvironment(name, value ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv::~ScopedEnv() { SetEnvironment(name_, old_); }

ProfileSandbox::ProfileSandbox()
    : config_("VELLUMOR_CONFIG_DIR", (folder_ / "config").c_str()),
      data_("VELLUMOR_DATA_DIR", (folder_ / "data").c_str()),
      cwd_(Utf8Text(fs::current_path())) {}

ProfileSandbox::~ProfileSandbox() {
    std::error_code ignored;
    // The error is ignored, so a vanished directory never makes the destructor throw.
    fs::current_path(FsPath(cwd_), ignored);
}

}  // namespace vlm::test
