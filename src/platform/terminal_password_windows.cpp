#include <windows.h>

#include "platform/terminal_password.h"
#include "platform/wide_text.h"

namespace vlm {
namespace {

// How often the question looks whether it was interrupted, in milliseconds.
constexpr DWORD kInterruptCheckMs = 50;

struct OwnedHandle {
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    ~OwnedHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    HANDLE handle;
};

bool WriteWhole(HANDLE console, const std::string& text) {
    const std::wstring wide = Widen(text);
    DWORD written = 0;
    return ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                           nullptr) &&
           written == wide.size();
}

// The typed line, up to its end; nothing once `interrupted` holds or the console fails.
std::optional<std::string> ReadLine(HANDLE console, const std::atomic<bool>& interrupted) {
    std::wstring typed;
    while (!interrupted) {
        const DWORD ready = ::WaitForSingleObject(console, kInterruptCheckMs);
        if (ready == WAIT_TIMEOUT) continue;
        if (ready != WAIT_OBJECT_0) return std::nullopt;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!::ReadConsoleInputW(console, &record, 1, &got)) return std::nullopt;
        if (got == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
        if (c == L'\r' || c == L'\n') return Narrow(typed);
        if (c == L'\b') {
            if (!typed.empty()) typed.pop_back();
        } else if (c != 0) {
            typed.push_back(c);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AskPasswordOnTerminal(const std::string& question,
                                                 const std::atomic<bool>& interrupted) {
    // The console itself, whatever standard input and output were redirected to; what is typed
    // is read key by key and never shown.
    const OwnedHandle input(::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    const OwnedHandle output(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    DWORD mode = 0;
    if (input.handle == INVALID_HANDLE_VALUE || output.handle == INVALID_HANDLE_VALUE ||
        !::GetConsoleMode(input.handle, &mode))
        return std::nullopt;
    // Ctrl-C stays a signal to the process (its handler sets `interrupted`).
    ::SetConsoleMode(input.handle, ENABLE_PROCESSED_INPUT);
    std::optional<std::string> typed;
    if (WriteWhole(output.handle, question + " ")) typed = ReadLine(input.handle, interrupted);
    ::SetConsoleMode(input.handle, mode);
    // The Enter key's line end was not shown: the next line starts below the question.
    if (!WriteWhole(output.handle, "\r\n")) return std::nullopt;
    return typed;
}

}  // namespace vlm
