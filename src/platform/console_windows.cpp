/*
 * Windows side of the console calls: text goes through the wide system calls and is narrowed to
 * UTF-8, and terminal checks ask the console itself, so output redirected to a file or pipe counts
 * as no console.
 */
#include <windows.h>
#include <shellapi.h>

#include "platform/console.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

bool IsConsole(DWORD stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

}  // namespace

void PrepareConsole() {
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    // The narrow argv is ignored; entry 0 of the split wide line is the program's name, skipped by
    // the loop, and a failed split gives no arguments.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) arguments.push_back(Narrow(wide[i]));
    if (wide) ::LocalFree(wide);
    return arguments;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wideName = Widen(name);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0) {
        // An empty value is set too.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(length, L'\0');
    // The first call gave the size with its terminating null; this one returns the characters
    // written without it, so the resize drops the null.
    const DWORD written = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), length);
    value.resize(written);
    return Narrow(value);
}

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    // A window reporting no width is taken as 80 columns.
    return columns > 0 ? columns : 80;
}

}  // namespace vlm
