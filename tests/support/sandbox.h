#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::test {

// A fresh folder under the temporary directory ($TMPDIR, else /tmp), removed with everything in
// it when the object goes. `name` starts the folder's name, so a folder left behind by a killed
// test says which suite made it.
class TempFolder {
public:
    explicit TempFolder(std::string_view name = "vlm-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's real path (no symbolic link on the way), without a trailing separator.
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view relative) const;

    // Creates the file (and its folders) with `size` bytes, last written at `modified` if set.
    std::string File(std::string_view relative, size_t size = 0,
                     std::optional<int64_t> modified = std::nullopt) const;
    // Creates the folder and its parents.
    std::string Folder(std::string_view relative) const;

private:
    std::string path_;
};

// Sets (or, for nullptr, removes) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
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
    ProfileSandbox();
    ~ProfileSandbox();

    std::string ProfileFile() const { return folder_ / "config/profile.ini"; }

private:
    TempFolder folder_{"vlm-profile"};
    ScopedEnv config_;
    ScopedEnv data_;
    std::string cwd_;
};

}  // namespace vlm::test
