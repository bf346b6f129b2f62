/*
 * Runs a test's child with posix_spawn on POSIX. The constructor builds a filtered environment,
 * wires pipes or a pseudo-terminal onto descriptors 0, 1 and 2, and closes the child's ends here.
 * Pump is the only reader: it polls both kept ends and appends to out_ and err_. WaitUntil and
 * Wait loop over Pump against a deadline, and Wait then reaps the child. terminal_ keeps the
 * pseudo-terminal's end open for Type and TerminalEchoes after Pump has closed the output end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "support/wait_for.h"

extern char** environ;

namespace vlm::test {
namespace {

// The program's own variables and the proxy variables: a child reaches only what its test
// names, whatever the caller's environment holds.
bool Inherited(const char* entry) {
    // The prefix match here is case-sensitive, 9 being its length; the proxy names below match in
    // either case.
    if (std::strncmp(entry, "VELLUMOR_", 9) == 0) return false;
    for (const char* proxy : {"http_proxy=", "https_proxy=", "all_proxy=", "no_proxy="}) {
        if (strncasecmp(entry, proxy, std::strlen(proxy)) == 0) return false;
    }
    return true;
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        // A variable the test gives replaces the test's own.
        const std::string_view text(*entry);
        // The name is the text before the first '='. Example: with PATH=/bin here and PATH given
        // as /x, only PATH=/x is kept, added after the inherited entries in the map's name order.
        const bool given = extra.contains(std::string(text.substr(0, text.find('='))));
        if (Inherited(*entry) && !given) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into `texts`, which must outlive them unchanged; the closing null ends the
// list as argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void Pipe(int fds[2]) {
    // O_CLOEXEC keeps every end out of the child except what the file actions duplicate onto 0, 1
    // and 2.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

// The two ends of the child's standard output as `output` wants it: [0] read here (-1 for
// none), [1] the child's.
void OutputEnds(ChildOutput output, int ends[2]) {
    if (output != ChildOutput::kTerminal && output != ChildOutput::kControllingTerminal) {
        Pipe(ends);
        if (output == ChildOutput::kClosedPipe) {
            ::close(ends[0]);
            ends[0] = -1;
        }
        return;
    }
    // The end read here is the master; grantpt and unlockpt make the slave named by ptsname
    // openable, and O_NOCTTY keeps it from becoming the test's own controlling terminal.
    ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = ends[0] >= 0 && ::grantpt(ends[0]) == 0 && ::unlockpt(ends[0]) == 0
                           ? ::ptsname(ends[0])
                           : nullptr;
    ends[1] = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (ends[1] < 0)
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment,
                           const std::string& input, ChildOutput output) {
    int in[2], out[2], err[2];
    Pipe(in);
    OutputEnds(output, out);
    Pipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (output == ChildOutput::kControllingTerminal) {
        // In a session of its own, the first terminal the child opens becomes its controlling
        // one: the terminal's name is opened again in the child, without O_NOCTTY.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_addopen(&actions, 0, ::ptsname(out[0]), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        // A second copy of the master, so Type and TerminalEchoes still work after Pump has closed
        // outFd_.
        terminal_ = ::fcntl(out[0], F_DUPFD_CLOEXEC, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }

    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = ChildEnvironment(environment);
    const auto argv = Pointers(argvText);
    const auto envp = Pointers(envText);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // With the child's ends closed above, reading outFd_ and errFd_ reaches end of file once the
    // child is done with them.
    outFd_ = out[0];
    errFd_ = err[0];
    if (spawned != 0) {
        ::close(in[1]);
        // posix_spawn returns its error number instead of setting errno; pid_ goes back to -1 so
        // nothing signals or waits for a child that never ran.
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
    // The inputs of these tests are a line at most: they fit the pipe without blocking.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0)
        throw std::runtime_error(std::string("writing the child's input: ") + std::strerror(errno));
    ::close(in[1]);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
    if (terminal_ >= 0) ::close(terminal_);
}

bool ChildProcess::Pump(std::chrono::steady_clock::time_point deadline) {
    // poll ignores a negative descriptor, so a closed output is skipped in place.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already reached or a poll timing out still returns true; callers check the
    // deadline themselves.
    if (left.count() <= 0) return true;
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        // At most 4096 bytes per ready output per call. End of file, or any failure but an
        // interrupted read, closes that output; on Linux a pseudo-terminal's master read fails
        // once the child's side is all closed, ending it the same way.
        if (got > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(fds[i].fd);
            (i == 0 ? outFd_ : errFd_) = -1;
        }
    }
    return true;
}

void ChildProcess::Type(const std::string& keys) const {
    // The bytes go to the master, so they arrive as the child's terminal input; a short write
    // counts as failure.
    if (terminal_ < 0 ||
        ::write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("typing on the child's terminal failed");
}

bool ChildProcess::TerminalEchoes() const {
    termios settings{};
    return terminal_ >= 0 && ::tcgetattr(terminal_, &settings) == 0 &&
           (settings.c_lflag & ECHO) != 0;
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && Pump(deadline)) {
    }
    // A child reaped by an earlier Wait gives the status that call stored.
    if (pid_ < 0) return exitStatus_;
    int status = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // waitpid with WNOHANG returns 0 while the child runs; one still running at the deadline is
    // killed and reaped, giving -1.
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; }, left)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return exitStatus_ = -1;
    }
    pid_ = -1;
    // A child ended by a signal also gives -1.
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitStatus_;
}

}  // namespace vlm::test
