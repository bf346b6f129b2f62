/*
 * Checks IniFile's reading and saving. Load of a missing path succeeds with nothing in it, and
 * Parse adds text. Get matches section and key names without regard to case. Save writes changed
 * values while keeping lines it does not set, such as comments and other sections. The second test
 * has several threads save the same path at once, then checks that the file holds one writer's
 * whole value and nothing else sits beside it.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

using test::ReadFileBytes;
using test::TempFolder;

constexpr char kSection[] = "Vellumor Upload Manager";

// The names in `folder`.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Lists only the folder's direct entries, so a temporary left beside profile.ini would show up
    // as a second name.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(IniFile, ReadsCaseInsensitivelyAndKeepsOtherLinesOnSave) {
    TempFolder tmp;
    // The cfg folder does not exist, yet both Load and Save of a path inside it must succeed.
    const std::string path = tmp.path() + "/cfg/profile.ini";
    IniFile ini;
    EXPECT_TRUE(ini.Load(path));  // missing is empty
    ini.Parse(
        "; comment\n[Other]\nLastPath=/x\n[Vellumor Upload Manager]\r\nShowStart = 0,1.0.1\n");
    EXPECT_EQ(ini.Get("vellumor upload manager", "showstart"), "0,1.0.1");
    // LastPath exists only under [Other], so it is not visible from another section.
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
    // The comment line from the parsed text survives the save and the reload.
    EXPECT_NE(again.Text().find("; comment"), std::string::npos);
}

// Two windows saving at once: each save goes through a temporary of its own, so every save
// succeeds, the file is always one whole save, and no temporary is left.
TEST(IniFile, SavesAtTheSameTimeNeverMixOrLeaveTemporaries) {
    TempFolder tmp;
    const std::string path = tmp.path() + "/cfg/profile.ini";
    constexpr int kWriters = 4;
    constexpr int kSaves = 40;
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            IniFile ini;
            // Each writer has its own letter and length: writer 2 writes 4200 'c' characters. A
            // file mixing two saves would therefore show mixed letters, or a length that does not
            // match its letter.
            ini.Set(kSection, "LastPath", std::string(4000 + 100 * w, static_cast<char>('a' + w)));
            for (int i = 0; i < kSaves; ++i)
                if (ini.Save(path) != 0) ++failed;
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failed, 0);
    IniFile saved;
    ASSERT_TRUE(saved.Load(path));
    const std::string value = saved.Get(kSection, "LastPath").value_or("");
    ASSERT_FALSE(value.empty());
    // These two checks together hold only if the value is one writer's whole save.
    EXPECT_EQ(value, std::string(value.size(), value[0]));
    EXPECT_EQ(value.size(), 4000u + 100u * static_cast<size_t>(value[0] - 'a'));
    EXPECT_EQ(NamesIn(tmp.path() + "/cfg"), std::vector<std::string>{"profile.ini"});
}

}  // namespace
}  // namespace vlm
