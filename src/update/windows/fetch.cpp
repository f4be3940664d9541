// fetchURL over WinHTTP: the system's own HTTPS client, with its certificate store and
// proxy settings. Redirects are followed by WinHTTP, which never lets HTTPS fall back to
// plain HTTP.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <chrono>
#include <cwchar>
#include <string>

#include "http/message.h"
#include "platform/windows/wide.h"
#include "update/fetch.h"

namespace update {

namespace {

using Clock = std::chrono::steady_clock;

struct InternetHandle {
    HINTERNET h = nullptr;
    ~InternetHandle() {
        if (h) ::WinHttpCloseHandle(h);
    }
};

// What is left of the overall limit, for WinHTTP's per-step timeouts (at least 1 ms).
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(1, left));
}

void limitSteps(HINTERNET request, Clock::time_point deadline) {
    const int ms = remainingMs(deadline);
    ::WinHttpSetTimeouts(request, ms, ms, ms, ms);
}

std::wstring queryText(HINTERNET request, DWORD what) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return {};
    text.resize(size / sizeof(wchar_t));
    return text;
}

}  // namespace

Result<std::string> fetchURL(const std::string& url, std::size_t limit, OverLimit over) {
    const DownloadSettings settings = downloadSettings();
    const auto deadline = Clock::now() + settings.timeout;
    const auto unreachable = [&] { return makeError("couldn't reach " + url); };

    std::wstring wideUrl = platform::win::widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) return unreachable();
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return unreachable();
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    InternetHandle session{::WinHttpOpen(platform::win::widen(userAgent()).c_str(),
                                         WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h)
        session.h =
            ::WinHttpOpen(platform::win::widen(userAgent()).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) return unreachable();
    InternetHandle connection{::WinHttpConnect(session.h, host.c_str(), parts.nPort, 0)};
    if (!connection.h) return unreachable();
    InternetHandle request{::WinHttpOpenRequest(
        connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)};
    if (!request.h) return unreachable();
    DWORD redirects = 10;
    ::WinHttpSetOption(request.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
    limitSteps(request.h, deadline);

    const std::wstring headers = L"Accept: text/html,text/plain,*/*\r\nCache-Control: no-cache\r\n";
    if (!::WinHttpSendRequest(request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                              WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.h, nullptr))
        return unreachable();

    DWORD status = 0, size = sizeof status;
    if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return unreachable();
    if (status != 200) {
        std::string reason = platform::win::narrow(queryText(request.h, WINHTTP_QUERY_STATUS_TEXT));
        if (reason.empty()) reason = std::string(http::reasonPhrase(static_cast<int>(status)));
        return makeError(url + " answered " + std::to_string(status) + " " + reason);
    }
    const std::string tooLarge = url + " is larger than " + std::to_string(limit) + " bytes";
    // A declared length over the limit is refused before any of the body is read.
    if (over == OverLimit::refuse) {
        const std::wstring length = queryText(request.h, WINHTTP_QUERY_CONTENT_LENGTH);
        if (!length.empty() && std::wcstoull(length.c_str(), nullptr, 10) > limit) return makeError(tooLarge);
    }

    std::string body;
    for (;;) {
        if (Clock::now() >= deadline) return unreachable();
        limitSteps(request.h, deadline);
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.h, &available)) return unreachable();
        if (available == 0) break;
        const std::size_t room = limit - body.size();
        if (available > room) {
            if (over == OverLimit::refuse) return makeError(tooLarge);
            available = static_cast<DWORD>(room);
        }
        const std::size_t at = body.size();
        body.resize(at + available);
        DWORD read = 0;
        if (!::WinHttpReadData(request.h, body.data() + at, available, &read)) return unreachable();
        body.resize(at + read);
        if (body.size() == limit && over == OverLimit::cut) break;
        if (read == 0) break;
    }
    return body;
}

}  // namespace update
