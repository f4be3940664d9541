// The Windows side of platform/installer.h: a downloaded installer runs only when its
// Authenticode signature holds and names the publisher of the running program.
#include "platform/installer.h"

#include <windows.h>
// windows.h first: these need its types.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/process.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// Runs WinVerifyTrust on the file; gives back the signer's certificate subject on success.
Result<std::string> verifiedPublisher(const std::filesystem::path& path) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    Result<std::string> result =
        makeError("the installer's signature is not valid: " + win::errorText(static_cast<DWORD>(status)));
    if (status == ERROR_SUCCESS) {
        result = makeError("the installer's signature names no publisher");
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* cert = signer ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (cert && cert->pCert) {
            wchar_t name[512];
            const DWORD n = ::CertGetNameStringW(cert->pCert, CERT_NAME_RDN_TYPE, 0, nullptr, name, 512);
            if (n > 1) result = win::narrow(std::wstring_view(name, n - 1));
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

}  // namespace

std::filesystem::path tempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(buffer, n));
}

Status writeNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned) {
    // CREATE_NEW fails on anything already there, a link included. Windows has no
    // permission bits: the file gets the folder's inherited access rules.
    win::Handle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return win::lastError();
    bool ok = true;
    while (ok && !bytes.empty()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        ok = ::WriteFile(file.get(), bytes.data(), want, &n, nullptr);
        bytes.remove_prefix(n);
    }
    if (ok) ok = ::FlushFileBuffers(file.get());
    if (!ok) {
        auto error = win::lastError();
        file.reset();
        ::DeleteFileW(path.c_str());
        return error;
    }
    return {};
}

Status verifyInstallerSignature(const std::filesystem::path& path) {
    auto installer = TRY(verifiedPublisher(path));
    auto exe = executablePath();
    auto own = exe ? verifiedPublisher(*exe) : Result<std::string>(std::unexpected(exe.error()));
    if (!own || *own != installer)
        return makeError("the installer is not signed by the publisher of this program");
    return {};
}

Status startInstaller(const std::filesystem::path& path, const std::string& commandLine) {
    TRY(verifyInstallerSignature(path));
    std::wstring line = win::widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return win::lastError();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace platform
