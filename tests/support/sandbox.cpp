#include "support/sandbox.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/file_bytes.h"

namespace vlm::test {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view name) {
    std::string pattern = (fs::temp_directory_path() / name).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("no temporary folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = fs::canonical(pattern).string();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempFolder::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

std::string TempFolder::File(std::string_view relative, size_t size,
                             std::optional<int64_t> modified) const {
    const std::string file = *this / relative;
    WriteFileBytes(file, std::string(size, 'x'));
    if (modified) {
        const timeval times[2] = {{static_cast<time_t>(*modified), 0},
                                  {static_cast<time_t>(*modified), 0}};
        ::utimes(file.c_str(), times);
    }
    return file;
}

std::string TempFolder::Folder(std::string_view relative) const {
    fs::create_directories(*this / relative);
    return *this / relative;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_, old_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

ProfileSandbox::ProfileSandbox()
    : config_("VELLUMOR_CONFIG_DIR", (folder_ / "config").c_str()),
      data_("VELLUMOR_DATA_DIR", (folder_ / "data").c_str()),
      cwd_(fs::current_path().string()) {}

ProfileSandbox::~ProfileSandbox() {
    std::error_code ignored;
    fs::current_path(cwd_, ignored);
}

}  // namespace vlm::test
