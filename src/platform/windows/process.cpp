// The Windows side of platform/process.h.
#include "platform/process.h"

#include <io.h>

#include <cstdlib>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// The environment block of this process with `entry` appended: NUL-separated UTF-16
// entries ending in an empty one.
std::wstring environmentWith(std::wstring_view entry) {
    std::wstring block;
    if (wchar_t* env = ::GetEnvironmentStringsW()) {
        for (const wchar_t* e = env; *e; e += std::wcslen(e) + 1) {
            block += e;
            block += L'\0';
        }
        ::FreeEnvironmentStringsW(env);
    }
    block += entry;
    block += L'\0';
    block += L'\0';
    return block;
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& args) {
    std::wstring line = win::quoteArgument(program);
    for (const auto& a : args) line += L' ' + win::quoteArgument(win::widen(a));
    return line;
}

}  // namespace

Result<std::filesystem::path> executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return win::lastError();
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
    win::Handle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return win::lastError();
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return win::lastError();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    // "\\?\C:\..." -> "C:\..."; a network path "\\?\UNC\server\..." -> "\\server\...".
    if (buffer.starts_with(L"\\\\?\\UNC\\"))
        buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.starts_with(L"\\\\?\\"))
        buffer = buffer.substr(4);
    return std::filesystem::path(buffer);
}

int processId() {
    return static_cast<int>(::GetCurrentProcessId());
}

unsigned usableCores() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
}

bool processRunning(int pid) {
    if (pid <= 0) return false;
    win::Handle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    // Refused access means the process exists, owned by another user.
    if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

bool needsDetach() {
    return ::GetConsoleWindow() != nullptr;
}

Status startDetached(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    std::wstring line = commandLine(executable.wstring(), args);
    std::wstring env = environmentWith(L"SKEINFOLD_BACKGROUND=1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, env.data(),
                          nullptr, &startup, &process))
        return win::lastError();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

bool runAndWait(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = commandLine(win::widen(program), args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool onSearchPath(const std::string& program) {
    const std::wstring name = win::widen(program);
    wchar_t found[MAX_PATH];
    return ::SearchPathW(nullptr, name.c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

std::string environment(const char* name) {
    const std::wstring wide = win::widen(name);
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return "";
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    value.resize(got);
    return win::narrow(value);
}

}  // namespace platform

namespace platform {

void sendCrashReportsTo(std::FILE* file) {
    ::_dup2(::_fileno(file), 2);
}

}  // namespace platform
