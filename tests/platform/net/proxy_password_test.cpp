// A proxy password in a real keyring: a private session bus and GNOME Keyring's secret service,
// started by the test in a temporary folder; and a secret service that never answers.
#include "platform/net/proxy_password.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/sandbox.h"
#include "support/wait_for.h"

namespace vlm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kBusDaemon[] = "/usr/bin/dbus-daemon";
constexpr char kKeyringDaemon[] = "/usr/bin/gnome-keyring-daemon";
constexpr char kBusMonitor[] = "/usr/bin/dbus-monitor";

// A private session bus in a temporary folder, for this process and the daemons it starts.
class SessionBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kBusDaemon, X_OK) != 0 || ::access(kKeyringDaemon, X_OK) != 0)
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup "
                            "installs them)";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        busDaemon_ = std::make_unique<test::ChildProcess>(
            kBusDaemon,
            std::vector<std::string>{"--session", "--nofork",
                                     "--address=unix:path=" + runtime_ + "/bus"},
            environment_, "");
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(runtime_ + "/bus"); }));
    }

    const test::TempFolder folder_{"vlm-keyring"};
    const std::string runtime_ = folder_ / "run";
    const std::string bus_ = "unix:path=" + runtime_ + "/bus";
    const std::map<std::string, std::string> environment_{{"HOME", folder_.path()},
                                                          {"XDG_RUNTIME_DIR", runtime_},
                                                          {"XDG_DATA_HOME", folder_ / "data"},
                                                          {"DBUS_SESSION_BUS_ADDRESS", bus_}};
    const test::ScopedEnv busAddress_{"DBUS_SESSION_BUS_ADDRESS", bus_.c_str()};
    const test::ScopedEnv runtimeFolder_{"XDG_RUNTIME_DIR", runtime_.c_str()};
    std::unique_ptr<test::ChildProcess> busDaemon_;
};

// GNOME Keyring's secret service on the bus.
class Keyring : public SessionBus {
protected:
    void SetUp() override {
        SessionBus::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Unlocked with a password on its input, it makes the login keyring, the default one.
        keyringDaemon_ = std::make_unique<test::ChildProcess>(
            kKeyringDaemon,
            std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"},
            environment_, "unlock");
        ASSERT_TRUE(test::WaitFor([&] { return fs::exists(runtime_ + "/keyring/control"); }));
    }

    std::unique_ptr<test::ChildProcess> keyringDaemon_;
};

// A secret service that never answers, as a keyring waiting for the user to unlock it: the bus
// starts a program for its name that never takes it (and ends with the bus), so every call to
// it waits.
class SilentKeyring : public SessionBus {
protected:
    void SetUp() override {
        test::WriteFileBytes(
            fs::path(folder_ / "data") / "dbus-1" / "services" / "org.freedesktop.secrets.service",
            "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + std::string(kBusMonitor) +
                " --session\n");
        SessionBus::SetUp();
    }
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

// A keyring that does not answer holds nothing up beyond the deadline given (a command's connect
// time-out), and a look-up while it still has not answered does not wait at all.
TEST_F(SilentKeyring, ALookUpIsGivenUpAtItsDeadline) {
    const ProxyServer proxy{"127.0.0.1", 3128, "ann"};
    std::string note;
    EXPECT_EQ(FindProxyPassword(proxy, 500ms, &note), std::nullopt);
    EXPECT_EQ(note, "the keyring did not answer within 500 ms");
    EXPECT_EQ(FindProxyPassword(proxy, 60s, &note), std::nullopt);
    EXPECT_EQ(note, "the keyring has not answered yet");
}

}  // namespace
}  // namespace vlm
