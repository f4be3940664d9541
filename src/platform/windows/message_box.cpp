#include "platform/message_box.h"

#include "platform/windows/wide.h"

namespace platform {

void showMessageBox(std::string_view message) {
    // The HTML application host shows the box as a program of its own, so this process
    // needs no window and no user-interface thread of its own for it.
    std::wstring commandLine = L"mshta " + win::quoteArgument(win::widen(mshtaExpression(message)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace platform
