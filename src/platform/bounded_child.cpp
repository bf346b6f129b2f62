/*
 * Runs `work` in a forked child that has limits on address space, CPU time and core dumps, and
 * turns the way it ended into a ChildOutcome. The parent polls waitpid every kPoll. Once the
 * backstop passes, it kills the child with SIGKILL and reaps it. The only result that crosses from
 * child to parent is exit status 0 or 1.
 */
#include "platform/bounded_child.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace vlm {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(5);

// Bounds the address space of this (child) process to what it has now plus `extra` bytes.
void BoundMemory(size_t extra) {
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first field of statm is the process's total size in pages. If it cannot be read, the
        // count stays 0.
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // With the size unknown, no memory limit is set.
    if (pages == 0) return;
    // For example, 1000 pages of 4096 bytes plus 1 MiB extra gives a soft limit of 5,144,576
    // bytes, with the hard limit left unlimited.
    const rlimit limit{
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra,
        RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
}

[[noreturn]] void RunAndExit(const std::function<bool()>& work, const ChildBounds& bounds) {
    if (bounds.extraMemory != 0) BoundMemory(bounds.extraMemory);
    // At the soft limit the kernel sends SIGXCPU, which ends the child; the hard limit a second
    // later kills it should that signal be caught somehow.
    const auto cpu = static_cast<rlim_t>(bounds.cpuTime.count());
    const rlimit cpuLimit{cpu, cpu + 1};
    ::setrlimit(RLIMIT_CPU, &cpuLimit);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    sigset_t ending;
    sigemptyset(&ending);
    // A forked child inherits the parent's handlers and blocked mask. Restoring default actions
    // and unblocking these signals makes a crash or SIGXCPU end the child by that signal.
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU}) {
        ::signal(signal, SIG_DFL);
        sigaddset(&ending, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    // _exit skips atexit handlers and the stdio flushes copied from the parent.
    _exit(work() ? 0 : 1);
}

ChildOutcome OutcomeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? ChildOutcome::kSucceeded : ChildOutcome::kFailed;
    }
    // SIGXCPU is singled out as the CPU limit. Any other signal counts as a failure.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU ? ChildOutcome::kOverCpuTime
                                                              : ChildOutcome::kFailed;
}

}  // namespace

ChildOutcome RunBoundedChild(const std::function<bool()>& work, const ChildBounds& bounds) {
    const pid_t child = ::fork();
    if (child < 0) return ChildOutcome::kCouldNotStart;
    if (child == 0) RunAndExit(work, bounds);
    const auto backstop = std::chrono::steady_clock::now() + bounds.backstop;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return OutcomeOf(status);
        // EINTR only retries. Any other waitpid error gives up as a failure.
        if (ended < 0 && errno != EINTR) return ChildOutcome::kFailed;
        if (std::chrono::steady_clock::now() >= backstop) {
            ::kill(child, SIGKILL);
            // Reaping after the kill keeps the child from staying behind as a zombie.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return ChildOutcome::kOverBackstop;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace vlm
