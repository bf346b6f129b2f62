/*
 * Maps the shared error interface onto GetLastError and FormatMessageW, giving trimmed text with
 * the numeric code appended.
 */
#include "platform/system_error.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace vlm {

const int kInvalidValueError = ERROR_INVALID_DATA;

int LastSystemError() { return static_cast<int>(::GetLastError()); }

std::string SystemErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // `text`, which LocalFree then releases.
    std::string words = length > 0 ? Narrow(std::wstring_view(text, length)) : std::string();
    if (text) ::LocalFree(text);
    // The system ends its messages with a full stop and a line break.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    // A code without a message gives "system error (error N)", so the number is always kept.
    if (words.empty()) words = "system error";
    return words + " (error " + std::to_string(code) + ")";
}

}  // namespace vlm
