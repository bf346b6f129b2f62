#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vlm::test {

// Where a child's standard output goes.
enum class ChildOutput {
    kCollected,   // a pipe, read into Out()
    kClosedPipe,  // a pipe whose reader has gone (`| head` ended): every write to it fails
    kTerminal,    // a pseudo-terminal, read into Out(); its line ends arrive as CR LF
    // A pseudo-terminal that is the child's controlling terminal, in a session of its own, as a
    // user's shell gives one: standard input, output and error on it, all read into Out(), what
    // the user types given by Type(); `input` is not used.
    kControllingTerminal,
};

// A program run as a child process with its standard input given and its standard output and
// error collected. The environment is the test's own, without any VELLUMOR_ or proxy variable
// (http_proxy, https_proxy, all_proxy, no_proxy in either case), with `environment` added (its
// variables replace the test's own). The destructor kills a child that is still running.
// On Windows only the pipes are there (no terminal, no signal), output lines end in LF as on
// Linux (CR LF is read back as LF), and a program named by a Linux path is found on Wine's
// drive Z:.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, const std::string& input,
                 ChildOutput output = ChildOutput::kCollected);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Collects output until `ready` holds for the standard error so far, the child closes its
    // output, or `timeout` passes. True when `ready` held.
    bool WaitForError(const std::function<bool(const std::string&)>& ready,
                      std::chrono::milliseconds timeout);
    // The same for the standard output.
    bool WaitForOutput(const std::function<bool(const std::string&)>& ready,
                       std::chrono::milliseconds timeout);
    // On a controlling terminal: types `keys`, as a user at the keyboard does (a "\x03" is
    // Ctrl-C); and whether the terminal shows what is typed.
    void Type(const std::string& keys) const;
    bool TerminalEchoes() const;
    void Signal(int signal) const;
    // Collects the rest of the output and the exit status; a child still running after
    // `timeout` is killed and gives -1.
    int Wait(std::chrono::milliseconds timeout);

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }

private:
    // Reads what is there until `deadline`; false once both outputs are closed.
    bool Pump(std::chrono::steady_clock::time_point deadline);
    // Collects output until `ready` holds for `collected` (out_ or err_).
    bool WaitUntil(const std::string& collected,
                   const std::function<bool(const std::string&)>& ready,
                   std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int terminal_ = -1;  // the controlling terminal's other end, open until the end
    void* process_ = nullptr;  // Windows: the child's process handle
    std::string out_;
    std::string err_;
    int exitStatus_ = -1;
};

}  // namespace vlm::test
