/*
 * Runs a test's child on Windows with CreateProcessW, its three standard streams anonymous pipes.
 * The constructor quotes the command line, builds a Unicode environment block, and turns the kept
 * output ends into C runtime descriptors in outFd_ and errFd_, so the shared WaitUntil works
 * through Pump. Pump reads only what PeekNamedPipe shows waiting and folds CR LF into LF; Wait
 * then waits on process_ and closes it.
 */
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "platform/system_error.h"
#include "platform/wide_text.h"
#include "support/child_process.h"
#include "support/wine_path.h"

namespace vlm::test {
namespace {

std::runtime_error Failure(const std::string& what) {
    return std::runtime_error(what + ": " + SystemErrorText(static_cast<int>(::GetLastError())));
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
               return std::towlower(a) == std::towlower(b);
           });
}

// The program's own variables and the proxy variables: a child reaches only what its test
// names, whatever the caller's environment holds.
bool Inherited(std::wstring_view entry) {
    if (StartsWithNoCase(entry, L"VELLUMOR_")) return false;
    for (const wchar_t* proxy : {L"http_proxy=", L"https_proxy=", L"all_proxy=", L"no_proxy="}) {
        if (StartsWithNoCase(entry, proxy)) return false;
    }
    return true;
}

// The child's environment block: the test's own, less what is not inherited and what the test
// gives, then the test's variables.
std::wstring ChildEnvironment(const std::map<std::string, std::string>& extra) {
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    // The block holds NUL-ended entries and ends with an empty one, which stops the loop.
    for (const wchar_t* entry = own; *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // A given name matches with its '=' in either case, so giving Path replaces an inherited
        // PATH.
        const bool given = std::any_of(extra.begin(), extra.end(), [&](const auto& variable) {
            return StartsWithNoCase(text, Widen(variable.first + "="));
        });
        if (Inherited(text) && !given) block.append(text).push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(own);
    for (const auto& [name, value] : extra) block.append(Widen(name + "=" + value)).push_back(L'\0');
    // This second NUL ends the whole block.
    block.push_back(L'\0');
    return block;
}

// One argument as the C runtime's parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
    // An argument without space, tab or quote goes as it is; an empty one still gets quotes so it
    // is not lost.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    // Backslashes are counted and written once the next character is known: doubled plus one
    // before a quote, unchanged otherwise. Example: say "hi" becomes "say \"hi\"".
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

struct PipeEnds {
    HANDLE ours = nullptr;
    HANDLE childs = nullptr;  // inherited by the child
};

// A pipe whose child's end is inherited; `childReads` for the child's standard input.
PipeEnds MakePipe(bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 1 << 16)) throw Failure("pipe");
    // Our end is then made not inheritable, so the child holds only its own; an inherited write
    // end of the input pipe would keep the child's standard input from ever ending.
    PipeEnds ends{childReads ? write : read, childReads ? read : write};
    ::SetHandleInformation(ends.ours, HANDLE_FLAG_INHERIT, 0);
    return ends;
}

int AsDescriptor(HANDLE handle) {
    // The descriptor takes over the handle, so _close on it closes the handle too; a null handle
    // gives -1.
    return handle ? ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY)
                  : -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment,
                           const std::string& input, ChildOutput output) {
    if (output == ChildOutput::kTerminal || output == ChildOutput::kControllingTerminal)
        throw std::runtime_error("a child on a terminal is tested on Linux only");
    const std::string path = program.starts_with("/") ? SeenFromWine(program) : program;
    std::wstring commandLine = Quoted(Widen(path));
    for (const std::string& arg : args) commandLine += L" " + Quoted(Widen(arg));

    const PipeEnds in = MakePipe(true), out = MakePipe(false), err = MakePipe(false);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.childs;
    startup.hStdOutput = out.childs;
    startup.hStdError = err.childs;
    std::wstring block = ChildEnvironment(environment);
    PROCESS_INFORMATION started{};
    // Without a console, as the Linux children run without a terminal.
    const bool made = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                       CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                                       block.data(), nullptr, &startup, &started);
    // Saved before the CloseHandle calls below can change it, and restored for Failure.
    const DWORD error = ::GetLastError();
    // The child's ends are closed whether or not it started, so reading our ends stops once the
    // child has closed its copies.
    for (HANDLE childs : {in.childs, out.childs, err.childs}) ::CloseHandle(childs);
    if (!made) {
        for (HANDLE ours : {in.ours, out.ours, err.ours}) ::CloseHandle(ours);
        ::SetLastError(error);
        throw Failure("cannot start " + path);
    }
    ::CloseHandle(started.hThread);
    process_ = started.hProcess;
    pid_ = static_cast<pid_t>(started.dwProcessId);
    // The input is a line or two: it waits in the pipe for the child, which may not read it.
    DWORD written = 0;
    ::WriteFile(in.ours, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    ::CloseHandle(in.ours);
    // With the read end closed, the child's writes to standard output fail.
    if (output == ChildOutput::kClosedPipe) {
        ::CloseHandle(out.ours);
    } else {
        outFd_ = AsDescriptor(out.ours);
    }
    errFd_ = AsDescriptor(err.ours);
}

ChildProcess::~ChildProcess() {
    // A child still running is terminated with exit code 1 and awaited before its handle is
    // closed.
    if (process_) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
    }
    for (int fd : {outFd_, errFd_}) {
        if (fd >= 0) ::_close(fd);
    }
}

bool ChildProcess::Pump(std::chrono::steady_clock::time_point deadline) {
    if (outFd_ < 0 && errFd_ < 0) return false;
    // Pipes cannot be polled here: look what waits in each, and pause when nothing does.
    bool read = false;
    for (int* fd : {&outFd_, &errFd_}) {
        if (*fd < 0) continue;
        DWORD waiting = 0;
        if (!::PeekNamedPipe(reinterpret_cast<HANDLE>(::_get_osfhandle(*fd)), nullptr, 0,
                             nullptr, &waiting, nullptr)) {
            ::_close(*fd);  // the child closed its end
            *fd = -1;
            continue;
        }
        if (waiting == 0) continue;
        // Reads only what waits, up to 65536 bytes, so _read does not block.
        std::string buffer(std::min<DWORD>(waiting, 65536), '\0');
        const int got = ::_read(*fd, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got > 0) {
            // After each read every CR LF in out_ or err_ so far becomes LF.
            std::string& collected = fd == &outFd_ ? out_ : err_;
            collected.append(buffer.data(), static_cast<size_t>(got));
            // Text comes with CR LF line ends here; the tests read lines as on Linux.
            for (size_t at; (at = collected.find("\r\n")) != std::string::npos;)
                collected.erase(at, 1);
        }
        read = true;
    }
    // Pauses 5 ms only when no pipe had anything waiting and the deadline has not passed.
    if (!read && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // True even when this pass closed both outputs; the next call then returns false.
    return true;
}

void ChildProcess::Type(const std::string&) const {
    throw std::runtime_error("typing on a terminal is tested on Linux only");
}

bool ChildProcess::TerminalEchoes() const { return false; }

void ChildProcess::Signal(int) const {
    throw std::runtime_error("signals are tested on Linux only");
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && Pump(deadline)) {
    }
    if (!process_) return exitStatus_;
    // The time left, never below 0; with 0 the wait only checks whether the child has ended.
    const auto left = std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count(),
                                        0);
    DWORD code = 0;
    // A child still running at the deadline, or a failed wait, is terminated and gives -1.
    if (::WaitForSingleObject(process_, static_cast<DWORD>(left)) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        exitStatus_ = -1;
    } else {
        ::GetExitCodeProcess(process_, &code);
        exitStatus_ = static_cast<int>(code);
    }
    ::CloseHandle(process_);
    // Cleared so the destructor and later Waits leave the closed handle alone.
    process_ = nullptr;
    pid_ = -1;
    return exitStatus_;
}

}  // namespace vlm::test
