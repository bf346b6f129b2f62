// A proxy password in a real keyring: a private session bus and GNOME Keyring's secret service,
// started by the test in a temporary folder.
#include "platform/proxy_password.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/child_process.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;

constexpr char kBusDaemon[] = "/usr/bin/dbus-daemon";
constexpr char kKeyringDaemon[] = "/usr/bin/gnome-keyring-daemon";

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kBusDaemon, X_OK) != 0 || ::access(kKeyringDaemon, X_OK) != 0)
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup "
                            "installs them)";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        const std::map<std::string, std::string> environment{
            {"HOME", folder_.path()},
            {"XDG_RUNTIME_DIR", runtime_},
            {"XDG_DATA_HOME", folder_ / "data"},
            {"DBUS_SESSION_BUS_ADDRESS", bus_}};
        busDaemon_ = std::make_unique<test::ChildProcess>(
            kBusDaemon,
            std::vector<std::string>{"--session", "--nofork", "--address=unix:path=" + runtime_ + "/bus"},
            environment, "");
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(runtime_ + "/bus"); }));
        // Unlocked with a password on its input, it makes the login keyring, the default one.
        keyringDaemon_ = std::make_unique<test::ChildProcess>(
            kKeyringDaemon,
            std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"},
            environment, "unlock");
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(runtime_ + "/keyring/control"); }));
    }

    const test::TempFolder folder_{"vlm-keyring"};
    const std::string runtime_ = folder_ / "run";
    const std::string bus_ = "unix:path=" + runtime_ + "/bus";
    const test::ScopedEnv busAddress_{"DBUS_SESSION_BUS_ADDRESS", bus_.c_str()};
    const test::ScopedEnv runtimeFolder_{"XDG_RUNTIME_DIR", runtime_.c_str()};
    std::unique_ptr<test::ChildProcess> busDaemon_;
    std::unique_ptr<test::ChildProcess> keyringDaemon_;
};

TEST_F(Keyring, APasswordStoredThereIsFoundAgainAfterTheRunsCopyIsForgotten) {
    const ProxyServer proxy{"127.0.0.1", 3128, "ann"};
    EXPECT_EQ(FindProxyPassword(proxy), std::nullopt);
    EXPECT_EQ(StoreProxyPassword(proxy, "secret"), std::nullopt);
    ForgetProxyPassword(proxy);
    EXPECT_EQ(FindProxyPassword(proxy), "secret");
    // Another user, another port: another entry.
    EXPECT_EQ(FindProxyPassword({"127.0.0.1", 3128, "bob"}), std::nullopt);
    EXPECT_EQ(FindProxyPassword({"127.0.0.1", 3129, "ann"}), std::nullopt);
    // An empty password takes the entry out.
    EXPECT_EQ(StoreProxyPassword(proxy, ""), std::nullopt);
    EXPECT_EQ(FindProxyPassword(proxy), std::nullopt);
}

}  // namespace
}  // namespace vlm
