#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "platform/deployment_settings.h"
#include "platform/directory_enumerator.h"
#include "platform/ini_file.h"
#include "platform/path_util.h"
#include "platform/user_folders.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets, for nullptr) an environment variable for one test and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/vlm-test-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(PathUtil, JoinAndLeaf) {
    EXPECT_EQ(JoinPath("/home/u", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(JoinPath("/home/u/", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(JoinPath("/", "a.txt"), "/a.txt");
    EXPECT_EQ(PathLeaf("/home/u/Reports"), "Reports");
    EXPECT_EQ(PathLeaf("/"), "");
    EXPECT_EQ(PathLeaf("/data/"), "");
    EXPECT_EQ(PathLeaf("name"), "name");
}

TEST(UserFolders, OverridesThenXdgThenHome) {
    ScopedEnv d("VELLUMOR_DATA_DIR", nullptr), c("VELLUMOR_CONFIG_DIR", nullptr);
    ScopedEnv xd("XDG_DATA_HOME", nullptr), xc("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(DataFolder(), "/home/tester/.local/share/vellumor-upload-manager");
    EXPECT_EQ(ConfigFolder(), "/home/tester/.config/vellumor-upload-manager");
    {
        ScopedEnv x1("XDG_DATA_HOME", "/xdg/data"), x2("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(DataFolder(), "/xdg/data/vellumor-upload-manager");
        EXPECT_EQ(ConfigFolder(), "/xdg/config/vellumor-upload-manager");
        ScopedEnv o1("VELLUMOR_DATA_DIR", "/o/data"), o2("VELLUMOR_CONFIG_DIR", "/o/cfg");
        EXPECT_EQ(DataFolder(), "/o/data");
        EXPECT_EQ(ConfigFolder(), "/o/cfg");
    }
    {
        // Without HOME the account's own home folder, not a shared one.
        ScopedEnv noHome("HOME", nullptr);
        const passwd* account = ::getpwuid(::getuid());
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(DataFolder(),
                  JoinPath(account->pw_dir, ".local/share/vellumor-upload-manager"));
    }
}

TEST(UserFolders, EnsureFolderCreatesParentsAndRefusesAFile) {
    TempFolder tmp;
    const std::string deep = tmp.path() + "/a/b/c";
    EXPECT_EQ(EnsureFolder(deep), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(EnsureFolder(deep), 0);
    std::ofstream(tmp.path() + "/file") << "x";
    EXPECT_NE(EnsureFolder(tmp.path() + "/file"), 0);
}

TEST(IniFile, ReadsCaseInsensitivelyAndKeepsOtherLinesOnSave) {
    TempFolder tmp;
    const std::string path = tmp.path() + "/cfg/profile.ini";
    IniFile ini;
    EXPECT_TRUE(ini.Load(path));  // missing is empty
    ini.Parse("; comment\n[Other]\nLastPath=/x\n[Vellumor Upload Manager]\r\nShowStart = 0,1.0.1\n");
    EXPECT_EQ(ini.Get("vellumor upload manager", "showstart"), "0,1.0.1");
    EXPECT_EQ(ini.Get("Vellumor Upload Manager", "LastPath"), std::nullopt);
    ini.Set("Vellumor Upload Manager", "LastPath", "/home/u");
    ini.Set("Vellumor Upload Manager", "ShowStart", "1");
    ini.Set("New", "Key", "v");
    ASSERT_EQ(ini.Save(path), 0);

    IniFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.Get("Other", "LastPath"), "/x");
    EXPECT_EQ(again.Get("Vellumor Upload Manager", "LastPath"), "/home/u");
    EXPECT_EQ(again.Get("Vellumor Upload Manager", "ShowStart"), "1");
    EXPECT_EQ(again.Get("New", "Key"), "v");
    EXPECT_NE(again.Text().find("; comment"), std::string::npos);
}

TEST(DeploymentSettings, DefaultsThenIniThenEnvironmentThenOverrides) {
    TempFolder tmp;
    ScopedEnv s("VELLUMOR_SERVER", nullptr), d("VELLUMOR_DOMAIN", nullptr),
        w("VELLUMOR_WEB_HOST", nullptr);
    auto settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, kDefaultServerAddress);
    EXPECT_EQ(settings.serviceDomain, kDefaultServiceDomain);
    EXPECT_EQ(settings.webHost, kDefaultWebHost);

    std::ofstream(tmp.path() + "/deployment.ini")
        << "[Deployment]\nServerAddress=10.0.0.1\nServiceDomain=ini.example\nWebHost=www.ini\n";
    settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, "10.0.0.1");
    EXPECT_EQ(settings.serviceDomain, "ini.example");
    EXPECT_EQ(settings.webHost, "www.ini");

    ScopedEnv s2("VELLUMOR_SERVER", "10.0.0.2:81"), d2("VELLUMOR_DOMAIN", "env.example");
    settings = LoadDeploymentSettings(tmp.path());
    EXPECT_EQ(settings.serverAddress, "10.0.0.2:81");
    EXPECT_EQ(settings.serviceDomain, "env.example");
    EXPECT_EQ(settings.webHost, "www.ini");

    DeploymentOverrides over;
    over.webHost = "127.0.0.1:9000";
    settings = LoadDeploymentSettings(tmp.path(), over);
    EXPECT_EQ(settings.serverAddress, "10.0.0.2:81");
    EXPECT_EQ(settings.webHost, "127.0.0.1:9000");
}

TEST(DeploymentSettings, HostPortTable) {
    const struct {
        const char* in;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"10.1.2.3", true, "10.1.2.3", 80},   {"10.1.2.3:8780", true, "10.1.2.3", 8780},
        {"www.example:1", true, "www.example", 1}, {"host:65535", true, "host", 65535},
        {"host:0", false, "", 0},             {"host:65536", false, "", 0},
        {"host:", false, "", 0},              {":80", false, "", 0},
        {"", false, "", 0},                   {"host:8a", false, "", 0},
    };
    for (const auto& c : cases) {
        auto hp = ParseHostPort(c.in);
        ASSERT_EQ(hp.has_value(), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(hp->host, c.host);
            EXPECT_EQ(hp->port, c.port);
        }
    }
}

}  // namespace
}  // namespace vlm

namespace vlm {
namespace {

TEST(DirectoryEnumerator, ClassifiesEntriesAndNeverTreatsAFolderLinkAsAFolder) {
    TempFolder tmp;
    const std::string root = tmp.path();
    fs::create_directory(root + "/sub");
    fs::create_directory(root + "/.hiddendir");
    std::ofstream(root + "/a.txt") << "a";
    std::ofstream(root + "/.hidden") << "h";
    fs::create_symlink(root + "/a.txt", root + "/filelink");
    fs::create_symlink(root, root + "/loop");
    fs::create_symlink(root + "/missing", root + "/dangling");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);

    DirectoryEnumerator e;
    ASSERT_EQ(e.Open(root), 0);
    std::map<std::string, std::pair<EntryKind, bool>> seen;
    DirectoryEntry entry;
    while (e.Next(entry)) seen[entry.name] = {entry.kind, entry.hidden};
    EXPECT_EQ(e.Error(), 0);

    const std::map<std::string, std::pair<EntryKind, bool>> expected = {
        {"sub", {EntryKind::kFolder, false}},     {".hiddendir", {EntryKind::kFolder, true}},
        {"a.txt", {EntryKind::kFile, false}},     {".hidden", {EntryKind::kFile, true}},
        {"filelink", {EntryKind::kFile, false}},  {"loop", {EntryKind::kOther, false}},
        {"dangling", {EntryKind::kOther, false}}, {"fifo", {EntryKind::kOther, false}},
    };
    EXPECT_EQ(seen, expected);
}

TEST(DirectoryEnumerator, MissingFolderReportsErrno) {
    DirectoryEnumerator e;
    EXPECT_EQ(e.Open("/nonexistent/vlm-folder"), ENOENT);
    DirectoryEntry entry;
    EXPECT_FALSE(e.Next(entry));
}

}  // namespace
}  // namespace vlm
