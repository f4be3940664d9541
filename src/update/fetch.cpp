#include "update/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <type_traits>

#include "http/message.h"
#include "platform/shared_library.h"

namespace update {

namespace {

// libcurl and the many libraries it links are loaded with the first download, not at every
// start of the program.
struct Curl {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
};

Result<Curl> loadCurl() {
    const platform::SharedLibrary library = TRY(platform::SharedLibrary::load("libcurl.so.4"));
    Curl curl{};
    bool all = true;
    auto take = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.function(name));
        all = all && function;
    };
    take(curl.globalInit, "curl_global_init");
    take(curl.easyInit, "curl_easy_init");
    take(curl.easyCleanup, "curl_easy_cleanup");
    take(curl.easySetopt, "curl_easy_setopt");
    take(curl.easyPerform, "curl_easy_perform");
    take(curl.easyGetinfo, "curl_easy_getinfo");
    take(curl.slistAppend, "curl_slist_append");
    take(curl.slistFreeAll, "curl_slist_free_all");
    if (!all) return makeError("libcurl.so.4 lacks a function the download needs");
    curl.globalInit(CURL_GLOBAL_DEFAULT);
    return curl;
}

// The library, loaded and set up once for the program.
const Result<Curl>& curlLibrary() {
    static const Result<Curl> curl = loadCurl();
    return curl;
}

// What one transfer collects: the status line of the last answer (redirects give
// several) and as much of the body as the limit allows.
struct Transfer {
    std::size_t limit = 0;
    OverLimit over = OverLimit::refuse;
    std::string statusLine;
    long status = 0;
    std::string body;
    bool full = false;      // a cut download has all the bytes it keeps
    bool tooLarge = false;  // a refused download went over the limit
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->statusLine = std::string(line);
        while (!t->statusLine.empty() && (t->statusLine.back() == '\n' || t->statusLine.back() == '\r'))
            t->statusLine.pop_back();
        // "HTTP/1.1 404 Not Found" -> "404 Not Found"
        const auto space = t->statusLine.find(' ');
        t->statusLine = space == std::string::npos ? "" : t->statusLine.substr(space + 1);
    }
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Only the body of a 200 answer is kept; any other ends the transfer here.
    if (t->status != 200) return 0;
    const std::size_t room = t->limit - t->body.size();
    if (n > room) {
        if (t->over == OverLimit::refuse) {
            t->tooLarge = true;
            return 0;
        }
        t->body.append(data, room);
        t->full = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curlLibrary()->easyCleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curlLibrary()->slistFreeAll(l); }
};

struct Call {
    CURL* curl;
    Transfer* transfer;
};

// The status of the answer whose body is arriving: curl knows it once the header block
// is complete.
std::size_t onBodyWithStatus(char* data, std::size_t size, std::size_t count, void* user) {
    auto* call = static_cast<Call*>(user);
    if (call->transfer->status == 0)
        curlLibrary()->easyGetinfo(call->curl, CURLINFO_RESPONSE_CODE, &call->transfer->status);
    return onBody(data, size, count, call->transfer);
}

}  // namespace

Result<std::string> fetchURL(const std::string& url, std::size_t limit, OverLimit over) {
    if (!curlLibrary())
        return makeError("couldn't reach " + url + " (" + curlLibrary().error().message + ")");
    const Curl& lib = *curlLibrary();
    const DownloadSettings settings = downloadSettings();
    std::unique_ptr<CURL, CurlDeleter> curl(lib.easyInit());
    if (!curl) return makeError("couldn't reach " + url);
    const std::string agent = "User-Agent: " + userAgent();
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& h :
         {agent, std::string("Accept: text/html,text/plain,*/*"), std::string("Cache-Control: no-cache")})
        headers.reset(lib.slistAppend(headers.release(), h.c_str()));

    Transfer transfer;
    transfer.limit = limit;
    transfer.over = over;
    Call call{curl.get(), &transfer};
    CURL* c = curl.get();
    lib.easySetopt(c, CURLOPT_URL, url.c_str());
    lib.easySetopt(c, CURLOPT_HTTPGET, 1L);
    lib.easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib.easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easySetopt(c, CURLOPT_MAXREDIRS, 10L);
    lib.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A download that starts over HTTPS stays on HTTPS: a redirect may not drop the
    // protection of the installer and the page on their way here.
    lib.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https:") ? "https" : "http,https");
    lib.easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    lib.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.extraCertificates.empty())
        lib.easySetopt(c, CURLOPT_CAINFO, settings.extraCertificates.c_str());
    // A declared length over the limit is refused before any of the body is read.
    if (over == OverLimit::refuse)
        lib.easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    lib.easySetopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easySetopt(c, CURLOPT_HEADERDATA, &transfer);
    lib.easySetopt(c, CURLOPT_WRITEFUNCTION, onBodyWithStatus);
    lib.easySetopt(c, CURLOPT_WRITEDATA, &call);

    const CURLcode code = lib.easyPerform(c);
    // An answer arrived unless the transfer failed for a reason other than the limits
    // this function sets itself.
    if (code != CURLE_OK && code != CURLE_WRITE_ERROR && code != CURLE_FILESIZE_EXCEEDED)
        return makeError("couldn't reach " + url);
    long status = 0;
    lib.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        std::string line = transfer.statusLine;
        // An answer without a reason phrase (HTTP/2) gets the usual one.
        if (line.find(' ') == std::string::npos)
            line = std::to_string(status) + " " + std::string(http::reasonPhrase(static_cast<int>(status)));
        return makeError(url + " answered " + line);
    }
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return makeError(url + " is larger than " + std::to_string(limit) + " bytes");
    if (code == CURLE_WRITE_ERROR && !transfer.full) return makeError("couldn't reach " + url);
    return std::move(transfer.body);
}

}  // namespace update
