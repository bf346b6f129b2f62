#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace vlm::test {

// A temporary folder, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/vlm-gui-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Creates the file (and its folders) with `size` bytes, last written at `modified` if set.
    std::string File(const std::string& relative, size_t size = 0,
                     std::optional<int64_t> modified = std::nullopt) const {
        const std::string file = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << std::string(size, 'x');
        if (modified) {
            const timeval times[2] = {{static_cast<time_t>(*modified), 0},
                                      {static_cast<time_t>(*modified), 0}};
            ::utimes(file.c_str(), times);
        }
        return file;
    }
    std::string Folder(const std::string& relative) const {
        std::filesystem::create_directories(*this / relative);
        return *this / relative;
    }

private:
    std::string path_;
};

// Sets (or, for nullptr, removes) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A private profile and data folder, and the current directory put back afterwards: the folder
// tree writes "LastPath" and moves the current directory.
class ProfileSandbox {
public:
    ProfileSandbox()
        : config_("VELLUMOR_CONFIG_DIR", (folder_ / "config").c_str()),
          data_("VELLUMOR_DATA_DIR", (folder_ / "data").c_str()),
          cwd_(std::filesystem::current_path()) {}
    ~ProfileSandbox() { std::filesystem::current_path(cwd_); }

    std::string ProfileFile() const { return folder_ / "config/profile.ini"; }

private:
    TempFolder folder_;
    ScopedEnv config_;
    ScopedEnv data_;
    std::filesystem::path cwd_;
};

}  // namespace vlm::test
