#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.h"

namespace vlm {
namespace {

using test::TempFolder;

TEST(IniFile, ReadsCaseInsensitivelyAndKeepsOtherLinesOnSave) {
    TempFolder tmp;
    const std::string path = tmp.path() + "/cfg/profile.ini";
    IniFile ini;
    EXPECT_TRUE(ini.Load(path));  // missing is empty
    ini.Parse(
        "; comment\n[Other]\nLastPath=/x\n[Vellumor Upload Manager]\r\nShowStart = 0,1.0.1\n");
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

}  // namespace
}  // namespace vlm
