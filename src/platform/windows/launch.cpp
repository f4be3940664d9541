// The Windows side of platform/launch.h.
#include "platform/launch.h"

#include "platform/process.h"
#include "platform/windows/wide.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// `leaf` under each of the folders the variables name, in the variables' order; unset or
// empty variables add nothing.
std::vector<fs::path> underFolders(std::initializer_list<const char*> variables,
                                   std::initializer_list<fs::path> leaves) {
    std::vector<fs::path> paths;
    for (const char* variable : variables) {
        const std::string value = environment(variable);
        if (value.empty()) continue;
        for (const auto& leaf : leaves) paths.push_back(fs::path(win::widen(value)) / leaf);
    }
    return paths;
}

const fs::path kEdge = fs::path(L"Microsoft") / L"Edge" / L"Application" / L"msedge.exe";
const fs::path kChrome = fs::path(L"Google") / L"Chrome" / L"Application" / L"chrome.exe";

}  // namespace

std::vector<fs::path> appBrowserCandidates() {
    return underFolders({"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"}, {kEdge, kChrome});
}

std::vector<std::string> appWindowExtraArgs() {
    return {};
}

std::vector<fs::path> plainBrowserCandidates() {
    return underFolders({"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}, {kChrome});
}

std::vector<std::string> defaultBrowserCommand(const std::string& address) {
    return {"rundll32", "url.dll,FileProtocolHandler", address};
}

fs::path userConfigDir() {
    const std::string appData = environment("AppData");
    if (appData.empty()) return {};
    return fs::path(win::widen(appData));
}

Status startProgram(const std::string& program, const std::vector<std::string>& args) {
    std::wstring line = win::quoteArgument(win::widen(program));
    for (const auto& a : args) line += L' ' + win::quoteArgument(win::widen(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No application name: the system looks a bare name up on the search path.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                          nullptr, &startup, &process))
        return makeError(program + ": " + win::errorText(::GetLastError()));
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace platform
