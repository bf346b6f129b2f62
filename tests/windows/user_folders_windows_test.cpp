/*
 * Tests where the program puts its files on Windows and which folders it offers the user. Covered
 * are the output folder beside the program or in local application data, the variable that
 * overrides it, a write probe that leaves no file, site settings read from the machine's program
 * data folder, and the places built from the known folders. `ScopedVariable` and `TempFolder` set
 * up the environment and folders a test needs, and undo them when it ends.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/deployment_settings.h"
#include "platform/folder_listing.h"
#include "platform/path_util.h"
#include "platform/program_location.h"
#include "platform/user_folders.h"
#include "platform/wide_text.h"
#include "platform/writable_folder.h"
#include "ui_logic/help_file_location.h"
#include "ui_logic/results_log.h"
#include "ui_logic/user_places.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

// An environment variable set (or, for null, removed) for one test, then as it was: both in the
// C library's copy, which getenv reads, and in the system's, which it passes on.
class ScopedVariable {
public:
    // The old value is kept only if the variable was set. Setting an empty value with `_wputenv_s`
    // removes the variable.
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        if (const wchar_t* old = ::_wgetenv(name)) old_ = old;
        ::_wputenv_s(name, value ? value : L"");
    }
    // Restores the old value, or removes the variable if there was none. `name_` is only a
    // pointer, so the name passed in must outlive this object.
    ~ScopedVariable() { ::_wputenv_s(name_, old_ ? old_->c_str() : L""); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// A fresh folder under the system's temporary folder, removed with what it holds.
class TempFolder {
public:
    // The process id and tick count keep folders of concurrent or repeated runs apart.
    TempFolder() {
        path_ =
            fs::temp_directory_path() / ("vlm-folders-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Path() const { return Narrow(path_.wstring()); }
    // Counts the folder's direct entries, without descending into subfolders.
    size_t Entries() const { return std::distance(fs::directory_iterator(path_), {}); }

private:
    fs::path path_;
};

// The known-folder path is allocated by the system and must be freed with `CoTaskMemFree` once it
// has been copied.
std::string LocalAppDataFolder() {
    wchar_t* path = nullptr;
    EXPECT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)));
    const std::string folder = Narrow(path);
    ::CoTaskMemFree(path);
    return JoinPath(folder, "Vellumor Upload Manager");
}

TEST(OutputFolder, BesideTheProgramWhereTheUserMayWriteElseInLocalAppData) {
    // The override is removed, so only the write probe decides the folder.
    const ScopedVariable noOverride(L"VELLUMOR_DATA_DIR", nullptr);
    const std::string program = "C:\\Program Files\\Vellumor Upload Manager";
    const struct {
        const char* name;
        bool writable;
        std::string folder;
    } cases[] = {
        {"a folder of the user's", true, program},
        {"under Program Files", false, LocalAppDataFolder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string probed;
        // The probe is asked about the program folder. A writable folder is used as it is, and
        // otherwise the local application data folder is used.
        EXPECT_EQ(OutputFolderOf(program,
                                 [&](const std::string& folder) {
                                     probed = folder;
                                     return c.writable;
                                 }),
                  c.folder);
        EXPECT_EQ(probed, program);
    }
    // The test runs from the build folder, which is the user's: the files go beside it.
    EXPECT_EQ(DefaultResultsLogPath(), JoinPath(ProgramFolder(), kResultsLogName));
    EXPECT_EQ(PathFolder(HelpFilePath()), ProgramFolder());
}

TEST(OutputFolder, TheDataFolderVariableWins) {
    TempFolder chosen;
    // Removed again when the test ends, because `variable` is destroyed before `chosen`.
    const ScopedVariable variable(L"VELLUMOR_DATA_DIR", Widen(chosen.Path()).c_str());
    EXPECT_EQ(OutputFolder(), chosen.Path());
    EXPECT_EQ(DefaultResultsLogPath(), JoinPath(chosen.Path(), kResultsLogName));
}

TEST(OutputFolder, TheWriteProbeLeavesNothingBehind) {
    TempFolder folder;
    // The probe must remove whatever it creates, and must report a folder that does not exist as
    // not writable.
    EXPECT_TRUE(FolderWritable(folder.Path()));
    EXPECT_EQ(folder.Entries(), 0u);
    EXPECT_FALSE(FolderWritable(JoinPath(folder.Path(), "missing")));
    EXPECT_EQ(folder.Entries(), 0u);
}

TEST(DeploymentFolder, TheSiteSettingsAreReadFromProgramData) {
    // Both overrides are removed, so the machine-wide folder is the one that is read.
    const ScopedVariable noOverride(L"VELLUMOR_CONFIG_DIR", nullptr);
    const ScopedVariable noServer(L"VELLUMOR_SERVER", nullptr);
    wchar_t* machine = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &machine)));
    const std::string expected = JoinPath(Narrow(machine), "Vellumor Upload Manager");
    ::CoTaskMemFree(machine);
    ASSERT_EQ(DeploymentFolder(), expected);
    ASSERT_NE(DeploymentFolder(), ConfigFolder());

    const fs::path file = fs::path(Widen(expected)) / L"deployment.ini";
    // Refuses to run over an existing file, because the `remove_all` below deletes the whole
    // folder.
    ASSERT_FALSE(fs::exists(file)) << "a deployment.ini of the machine is in the way";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Deployment]\r\nServerAddress=uploads.site.example:8780\r\n";
    const DeploymentSettings settings = LoadDeploymentSettings(DeploymentFolder());
    // Cleaned up before the expectation, so a failed check still leaves nothing on the machine.
    fs::remove_all(file.parent_path());
    EXPECT_EQ(settings.serverAddress, "uploads.site.example:8780");
}

TEST(UserPlaces, TheKnownFoldersAreThePlaces) {
    const auto known = SystemStandardFolders();
    ASSERT_TRUE(known.has_value());
    // The known folders are keyed by these XDG names here too.
    for (const char* key : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR",
                            "XDG_MUSIC_DIR", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(known->count(key), 1u);
        EXPECT_TRUE(IsFolderPath(known->at(key))) << known->at(key);
    }
    const std::vector<Place> places = ListUserPlaces();
    ASSERT_FALSE(places.empty());
    // The first place is always the home folder.
    EXPECT_EQ(places.front().kind, PlaceKind::kHome);
    EXPECT_EQ(places.front().path, HomeFolder());
    for (const Place& place : places) {
        SCOPED_TRACE(place.path);
        EXPECT_FALSE(place.label.empty());
        EXPECT_TRUE(IsFolderPath(place.path));
    }
    const auto documents = std::find_if(places.begin(), places.end(), [](const Place& place) {
        return place.kind == PlaceKind::kDocuments;
    });
    ASSERT_NE(documents, places.end());
    // The documents place uses the same path as the known folder.
    EXPECT_EQ(documents->path, known->at("XDG_DOCUMENTS_DIR"));
}

}  // namespace
}  // namespace vlm
