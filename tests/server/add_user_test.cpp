// add-user takes the password on standard input or from the terminal, never from the command
// line where every local user sees it, and refuses an empty one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server_test_fixture.h"

// posix_spawn takes the environment explicitly; passing environ gives the child the test's own.
extern char** environ;

namespace vlm::test {
namespace {

class AddUserTest : public ServerTest {
protected:
    // A TestId request's conclusion is the observable proof that an account exists with exactly
    // this password.
    bool LogsIn(const std::string& login, const std::string& password) const {
        return Exchange(ScriptHead("GET", "TestId", "", login, password))
                   .Field(kConclusionHeader) == "successful login";
    }
};

TEST_F(AddUserTest, ThePasswordIsTheFirstLineOfStandardInput) {
    struct Case {
        const char* what;
        std::string input;
        int status;
        const char* message;
    } const cases[] = {
        {"a line", "typed pw\n", 0, "added account bob0, quota 104857600 bytes"},
        {"a line without its end", "typed pw", 0, "added account bob1"},
        {"a line from a file with CR LF ends", "typed pw\r\nnext line\r\n", 0,
         "added account bob2"},
        {"an empty line", "\ntyped pw\n", 1, "vlm-server: an empty password is refused"},
        {"no input at all", "", 1, "vlm-server: no password on standard input"},
    };
    // Each row gets its own login, bob0 to bob4, so an account made by an earlier row cannot make
    // a refused row seem to log in.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string login = "bob" + std::to_string(index++);
        // The second argument is fed to the command as standard input, and the exit status is
        // returned.
        EXPECT_EQ(server.RunCommand({"add-user", login}, c.input), c.status);
        EXPECT_NE(server.Log().find(c.message), std::string::npos) << server.Log();
        // The CR LF row logs in with "typed pw", so the CR is stripped from the line. The
        // empty-line row does not log in even though its second line holds the password: only the
        // first line is read.
        EXPECT_EQ(LogsIn(login, "typed pw"), c.status == 0);
    }
}

TEST_F(AddUserTest, AnExistingAccountTakesTheNewPassword) {
    ASSERT_TRUE(LogsIn(kLogin, kPassword));
    // Given an existing login, add-user replaces the password and the quota instead of failing,
    // and the old password stops working.
    EXPECT_EQ(server.RunCommand({"add-user", kLogin, "--quota", "5000"}, "changed pw\n"), 0);
    EXPECT_NE(server.Log().find("updated account alice, quota 5000 bytes"), std::string::npos);
    EXPECT_FALSE(LogsIn(kLogin, kPassword));
    EXPECT_TRUE(LogsIn(kLogin, "changed pw"));
}

// add-user on a terminal, as an administrator runs it: the terminal is a pseudo-terminal whose
// other end the test reads and types into.
class TerminalCommand {
public:
    explicit TerminalCommand(const std::vector<std::string>& args) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal. grantpt and unlockpt must succeed before the other end can be opened by name.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens the terminal end as descriptor 0 and duplicates it onto 1 and 2, so all
        // three standard streams are the terminal and the server sees an interactive session.
        posix_spawn_file_actions_addopen(&actions, 0, ::ptsname(master_), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        // argvText owns the strings and argv only points into them, so argvText must stay alive
        // until posix_spawn returns.
        std::vector<std::string> argvText{ServerProcess::Program()};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno.
        const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("cannot start vlm-server");
    }
    // A test that fails before Wait still has a live child blocked on the terminal. It is killed
    // and reaped here so no process outlives the test.
    ~TerminalCommand() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }
    // A copy would kill the same child and close the same descriptor a second time.
    TerminalCommand(const TerminalCommand&) = delete;
    TerminalCommand& operator=(const TerminalCommand&) = delete;

    // What the terminal showed, once `text` is among it; false when it never came.
    bool WaitFor(const std::string& text) {
        // The 20-second limit covers the whole wait, not each read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The search runs over everything shown so far, so text that arrives split across reads is
        // still found.
        while (shown_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !ReadSome(deadline)) return false;
        }
        return true;
    }
    void Type(const std::string& keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The exit status, once everything it showed is read.
    int Wait() {
        // Each ReadSome call gets a fresh 20 seconds, so the loop ends once the output stops or
        // the other end closes.
        while (ReadSome(std::chrono::steady_clock::now() + std::chrono::seconds(20))) {
        }
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        // A process ended by a signal, as with SIGINT below, gives -1 rather than an exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Shown() const { return shown_; }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // The terminal shows what is typed (its settings are the same seen from either end).
    bool Echoes() const {
        // tcgetattr on the controlling end reads the same terminal settings the child changes.
        termios settings{};
        return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

private:
    // False once the other end has closed (the command ended) or the time is up.
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        // The time left is turned into milliseconds for poll. Zero or less, a poll timeout or a
        // poll error all end reading.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{master_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        // No data means the other end has gone, which happens once the command has ended.
        if (got <= 0) return false;
        shown_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    int master_ = -1;
    // -1 means there is no child left to kill or reap.
    pid_t pid_ = -1;
    // Holds everything read from the terminal since it started, prompts and messages alike.
    std::string shown_;
};

TEST_F(AddUserTest, OnATerminalItAsksTwiceWithoutEcho) {
    {
        TerminalCommand command({"--data", server.dataFolder(), "add-user", "carol"});
        ASSERT_TRUE(command.WaitFor("Password for carol: ")) << command.Shown();
        command.Type("hidden words\n");
        ASSERT_TRUE(command.WaitFor("The same password again: ")) << command.Shown();
        command.Type("hidden words\n");
        EXPECT_EQ(command.Wait(), 0) << command.Shown();
        EXPECT_NE(command.Shown().find("added account carol"), std::string::npos);
        // The typed password never appears in the output, so the terminal did not echo it.
        EXPECT_EQ(command.Shown().find("hidden"), std::string::npos) << command.Shown();
    }
    EXPECT_TRUE(LogsIn("carol", "hidden words"));

    TerminalCommand command({"--data", server.dataFolder(), "add-user", "dave"});
    ASSERT_TRUE(command.WaitFor("Password for dave: ")) << command.Shown();
    command.Type("first try\n");
    ASSERT_TRUE(command.WaitFor("The same password again: ")) << command.Shown();
    // The second answer differs by two swapped letters: the command exits with 1 and creates no
    // account.
    command.Type("first tyr\n");
    EXPECT_EQ(command.Wait(), 1);
    EXPECT_NE(command.Shown().find("vlm-server: the two passwords differ"), std::string::npos)
        << command.Shown();
    EXPECT_FALSE(LogsIn("dave", "first try"));
}

// An administrator who gives up at the question (Ctrl-C) gets a terminal that echoes again.
TEST_F(AddUserTest, AnInterruptedQuestionGivesTheEchoBack) {
    TerminalCommand command({"--data", server.dataFolder(), "add-user", "erin"});
    ASSERT_TRUE(command.WaitFor("Password for erin: ")) << command.Shown();
    // Echo is off while the question waits for an answer.
    EXPECT_FALSE(command.Echoes());
    command.Signal(SIGINT);
    EXPECT_EQ(command.Wait(), -1);
    // The process is already gone here, so echo being on again shows that the settings were put
    // back as the signal arrived.
    EXPECT_TRUE(command.Echoes());
    // LogsIn with an empty password fails, since the interrupted command created no account.
    EXPECT_FALSE(LogsIn("erin", ""));
}

}  // namespace
}  // namespace vlm::test
