/*
 * Carries text between the program's UTF-8 and the UTF-16 of the Windows calls. Each conversion
 * calls the system twice, first for the length and then for the text. System messages pass through
 * narrow on their way to an Error, and quoteArgument works on text that is already wide.
 */
#include "platform/windows/wide.h"

namespace platform::win {

std::wstring widen(std::string_view utf8) {
    // The system call rejects a length of 0, so empty text is answered here.
    if (utf8.empty()) return {};
    // With an explicit length, the count includes no terminating null.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code without a system text still gives a message, such as "error 12345".
    std::string message = n ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
    // FormatMessageW allocated this buffer, and LocalFree is its counterpart.
    if (text) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    // The system's texts start with a capital; ours are lower-case sentences.
    if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' &&
        !(message.size() > 1 && message[1] >= 'A' && message[1] <= 'Z'))
        message[0] = static_cast<char>(message[0] - 'A' + 'a');
    return message;
}

// Call it before another Windows call can replace the code.
std::unexpected<Error> lastError() {
    return makeError(errorText(::GetLastError()));
}

std::wstring quoteArgument(std::wstring_view argument) {
    // An empty argument needs quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled too.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace platform::win
