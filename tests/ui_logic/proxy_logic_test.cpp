/*
 * Tests the proxy dialog's logic. It covers how a stored proxy text reads as a ProxyChoice and is
 * written back, and how OnOk refuses bad manual entries or stores the choice in the profile. It
 * checks that WindowProxySetting then prefers the stored choice over the setting it is given. It
 * also checks that, without a desktop keyring, the password lives only in the running process and
 * never in the profile file.
 */
#include "ui_logic/proxy_logic.h"

#include <gtest/gtest.h>

#include "platform/net/proxy_password.h"
#include "platform/profile_strings.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"

namespace vlm {
namespace {

using Mode = ProxyChoice::Mode;

TEST(ProxyLogic, WhatAStoredSettingReadsAsAndHowAChoiceIsStored) {
    const struct {
        const char* stored;
        ProxyChoice choice;
        const char* storedAgain;
    } cases[] = {
        {"", {}, ""},
        {"none", {Mode::kNone, "", 0, ""}, "none"},
        {"NONE", {Mode::kNone, "", 0, ""}, "none"},
        {"http://proxy.example:3128", {Mode::kManual, "proxy.example", 3128, ""},
         "http://proxy.example:3128"},
        {"ann@10.0.0.1", {Mode::kManual, "10.0.0.1", 1080, "ann"}, "http://ann@10.0.0.1:1080"},
        // Hand edits the dialog never stores read as the system's settings.
        {"socks5://proxy.example", {}, ""},
        {"http://proxy.example:99999", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ProxyChoiceFromText(c.stored), c.choice);
        EXPECT_EQ(ProxyTextOf(c.choice), c.storedAgain);
    }
}

TEST(ProxyLogic, OkStoresTheChoiceTheWindowThenUsesOverTheSites) {
    const test::ProfileSandbox sandbox;
    // The sandbox profile holds no proxy yet, so the setting passed in comes back unchanged.
    EXPECT_EQ(WindowProxySetting("http://site.example:8080"), "http://site.example:8080");

    ProxyLogic logic;
    EXPECT_EQ(logic.Choice().mode, Mode::kSystem);
    const struct {
        ProxyChoice choice;
        // A fragment the refusal message must contain.
        const char* refusalPart;  // nullptr: stored
    } refused[] = {
        {{Mode::kManual, "", 3128, ""}, "host name or address"},
        {{Mode::kManual, "proxy.example:3128", 3128, ""}, "without a port"},
        {{Mode::kManual, "http://proxy.example", 3128, ""}, "without a port"},
        {{Mode::kManual, "proxy.example", 0, ""}, "port"},
        {{Mode::kManual, "proxy.example", 3128, "ann:secret"}, "colon"},
    };
    // Each refused entry (empty host, a host carrying a port or scheme, port 0, a colon in the
    // user name) must come back as a message rather than an empty optional.
    for (const auto& c : refused) {
        const auto message = logic.OnOk(c.choice, "");
        ASSERT_TRUE(message);
        EXPECT_NE(message->find(c.refusalPart), std::string::npos) << *message;
    }
    EXPECT_EQ(ReadProfileString(kProxyKey), "");  // nothing refused was stored

    EXPECT_FALSE(logic.OnOk({Mode::kManual, "proxy.example", 3128, ""}, ""));
    EXPECT_EQ(ReadProfileString(kProxyKey), "http://proxy.example:3128");
    EXPECT_EQ(WindowProxySetting("http://site.example:8080"), "http://proxy.example:3128");
    // A fresh ProxyLogic reads the stored choice back, as the dialog does when opened again.
    EXPECT_EQ(ProxyLogic().Choice(), (ProxyChoice{Mode::kManual, "proxy.example", 3128, ""}));

    // "None" forgets the manual proxy's fields.
    EXPECT_FALSE(logic.OnOk({Mode::kNone, "proxy.example", 3128, "ann"}, "secret"));
    // The host, port and user passed with kNone are dropped: only "none" is stored, and it
    // overrides the setting passed in.
    EXPECT_EQ(ReadProfileString(kProxyKey), "none");
    EXPECT_EQ(WindowProxySetting("http://site.example:8080"), "none");
    // The system choice stores an empty text, so the window takes the setting it is given, here ""
    // as well.
    EXPECT_FALSE(logic.OnOk({Mode::kSystem, "", 0, ""}, ""));
    EXPECT_EQ(WindowProxySetting(""), "");
}

TEST(ProxyLogic, WithoutAKeyringThePasswordIsKeptForTheRunOnlyAndNeverInTheProfile) {
    const test::ProfileSandbox sandbox;
    // Removing both variables for this scope leaves no session bus or runtime folder to reach a
    // keyring through.
    const test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ProxyLogic logic;
    // OnOk still succeeds; Note carries the warning instead of a refusal.
    EXPECT_FALSE(logic.OnOk({Mode::kManual, "127.0.0.1", 3128, "ann"}, "secret"));
    EXPECT_NE(logic.Note().find("could not be kept in the desktop's keyring"), std::string::npos)
        << logic.Note();
    // The password is found again by host, port and user name.
    const ProxyServer proxy{"127.0.0.1", 3128, "ann"};
    EXPECT_EQ(FindProxyPassword(proxy), "secret");
    // The profile file's bytes are searched to show the password was never written there.
    EXPECT_EQ(test::ReadFileBytes(sandbox.ProfileFile()).find("secret"), std::string::npos);
    // Once forgotten, the password is gone for the rest of the run too.
    ForgetProxyPassword(proxy);
    EXPECT_EQ(FindProxyPassword(proxy), std::nullopt);
}

}  // namespace
}  // namespace vlm
