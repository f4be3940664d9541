/*
 * Answers requests from files on disk: a request path is cleaned, joined to a root folder, looked
 * up, and checked to still lie inside the allowed folders once symbolic links are resolved.
 * Folders and files are then told apart, and a redirect gives each the trailing slash it should
 * have or lack. A folder answers with its index.html or a listing; file contents go through one
 * routine that handles the modification date, content type and byte range before handing the path
 * to the response. Lookup errors carry a status, which becomes a short plain-text answer.
 */
#include "http/static_files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/text.h"
#include "http/http_date.h"
#include "http/percent.h"
#include "http/router.h"
#include "platform/served_file.h"

namespace http {

namespace fs = std::filesystem;

namespace {

// Sets its own Content-Type, so it can be called after a file's type was already put in the
// header. The nosniff field keeps a browser from reading the text as another type.
void plainError(Response& res, int status, std::string_view text) {
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setStatus(status);
    res.write(text);
    res.write("\n");
}

// The answer to a file that cannot be served, by the status its error carries.
void fileErrorAnswer(Response& res, const Error& error) {
    if (error.status == 404)
        plainError(res, 404, "404 page not found");
    else if (error.status == 403)
        plainError(res, 403, "403 Forbidden");
    else
        plainError(res, 500, "500 Internal Server Error");
}

// Drops trailing slashes before taking the last segment: "/docs/guide/" gives "guide". The size
// check leaves a lone "/" in place, and that gives an empty name.
std::string baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The location is relative, so the client resolves it against the address it asked for, and a
// prefix stripped before this handler need not be known here. The query is carried over, since a
// relative location would otherwise lose it.
void localRedirect(Request& req, Response& res, std::string location) {
    if (!req.rawQuery().empty()) location += "?" + std::string(req.rawQuery());
    redirect(res, location, 301);
}

// Collects all names before writing anything, so an error halfway through the folder can still
// become a clean 500 instead of a cut-off page.
void listFolder(Response& res, const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Kept apart from `ec`: an entry whose type cannot be read, such as a dangling link, is
        // listed as a plain name and does not end the loop.
        std::error_code typeError;
        if (it->is_directory(typeError)) name += '/';
        names.push_back(std::move(name));
    }
    if (ec) return plainError(res, 500, "Error reading directory");
    // Sorted by byte value with the slash already added, so "Zoo" comes before "apple", and
    // "a.txt" before the folder "a/".
    std::sort(names.begin(), names.end());
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.write("<pre>\n");
    for (const auto& name : names) {
        res.write("<a href=\"" + base::escapeHtml(escapePathSegment(name)) + "\">" + base::escapeHtml(name) +
                  "</a>\n");
    }
    res.write("</pre>\n");
}

// Counts from `start`; the header's form names the last byte instead, so converting either way
// takes a 1.
struct ByteRange {
    std::uint64_t start, length;
};

// The single range a "Range" header asks for; nothing when the header asks for several
// (the whole file is sent then), an error when it cannot be satisfied.
Result<std::optional<ByteRange>> parseRange(std::string_view header, std::uint64_t size) {
    if (!header.starts_with("bytes=")) return makeError("invalid range");
    header.remove_prefix(6);
    if (header.find(',') != std::string_view::npos) return std::optional<ByteRange>();
    const auto dash = header.find('-');
    if (dash == std::string_view::npos) return makeError("invalid range");
    // At most 19 digits, because the largest such number still fits in 64 bits; std::stoull would
    // throw on one that does not. Signs, blanks and an empty string are refused too.
    const auto number = [](std::string_view s) -> std::optional<std::uint64_t> {
        if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), ::isdigit)) return std::nullopt;
        return std::stoull(std::string(s));
    };
    auto first = header.substr(0, dash), last = header.substr(dash + 1);
    if (first.empty()) {  // the final n bytes
        auto n = number(last);
        if (!n || *n == 0) return makeError("invalid range");
        // Asking for more than the file has gives the whole file. With a size of 1000,
        // "bytes=-200" becomes start 800 and length 200, and "bytes=-5000" becomes start 0 and
        // length 1000.
        const auto length = std::min(*n, size);
        return std::optional<ByteRange>(ByteRange{size - length, length});
    }
    auto start = number(first);
    if (!start) return makeError("invalid range");
    // Also guards the `size - 1` below, which would wrap around for an empty file.
    if (*start >= size) return makeError("invalid range: failed to overlap");
    std::uint64_t end = size - 1;
    if (!last.empty()) {
        auto e = number(last);
        if (!e || *e < *start) return makeError("invalid range");
        // An end past the file is cut to its last byte: for a size of 1000, "bytes=950-2000" gives
        // start 950 and length 50. With no end given, "bytes=900-" runs to byte 999.
        end = std::min(*e, size - 1);
    }
    return std::optional<ByteRange>(ByteRange{*start, end - *start + 1});
}

// Expects `info` to describe `file`: the date, the size and the range all come from it. The status
// stays at its default of 200 unless a branch below sets another.
void serveFile(Request& req, Response& res, const fs::path& file, const platform::FileStatus& info) {
    auto opened = platform::ReadableFile::open(file);
    if (!opened) return fileErrorAnswer(res, opened.error());
    // Up to 512 bytes, as many as sniffContentType looks at. Reading them before any header is set
    // lets an unreadable file answer with its own error status.
    char head[512];
    const auto n = opened->readAt(head, sizeof head, 0);
    if (!n) return fileErrorAnswer(res, n.error());

    const std::time_t modified = info.modifiedSeconds;
    res.setHeader("Last-Modified", httpDate(modified));
    // A request with a Range skips the date check and gets its bytes. A date that does not parse
    // is ignored, and the file is sent.
    if (auto since = req.header("If-Modified-Since"); since && !req.header("Range")) {
        if (auto when = parseHttpDate(*since); when && modified <= *when) {
            res.removeHeader("Content-Type");
            res.removeHeader("Content-Length");
            res.setStatus(304);
            return;
        }
    }
    res.setHeader("Content-Type", contentTypeFor(file, std::string_view(head, *n)));
    res.setHeader("Accept-Ranges", "bytes");

    const auto size = info.size;
    ByteRange range{0, size};
    // An empty file has no byte a range could name, so the header is ignored and the answer is an
    // empty 200.
    if (auto header = req.header("Range"); header && size > 0) {
        auto parsed = parseRange(*header, size);
        if (!parsed) {
            // A 416 tells the client the real size, so that it can ask again with a range that
            // fits.
            res.setHeader("Content-Range", "bytes */" + std::to_string(size));
            return plainError(res, 416, parsed.error().message);
        }
        // An empty optional means several ranges were asked for: status and range stay as they
        // are, and the whole file goes out. A start of 950 and a length of 50 in 1000 bytes gives
        // "bytes 950-999/1000".
        if (*parsed) {
            range = **parsed;
            res.setStatus(206);
            res.setHeader("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                               std::to_string(range.start + range.length - 1) + "/" +
                                               std::to_string(size));
        }
    }
    res.sendFile(file, range.start, range.length);
}

// Fails for a path that leads out of `folders` through a symbolic link (with 404, so it
// answers like a missing file) and for a path that cannot be resolved. Links that stay
// inside keep working.
Status staysInside(const std::vector<fs::path>& folders, const fs::path& path) {
    const fs::path resolved = TRY(platform::resolvedPath(path));
    for (const fs::path& folder : folders) {
        const Result<fs::path> inFolder = platform::resolvedPath(folder);
        // A folder that cannot be resolved, perhaps because it does not exist, is passed over, so
        // the others can still match.
        if (!inFolder) continue;
        // Compares whole path components, not characters: "/srv/www" contains "/srv/www/a.txt" but
        // not "/srv/www2/a.txt". Reaching the folder's end means that all its components were
        // matched.
        if (std::mismatch(inFolder->begin(), inFolder->end(), resolved.begin(), resolved.end()).first ==
            inFolder->end())
            return {};
    }
    return makeError(404, "outside the served folders");
}

}  // namespace

// Names are looked up under `root` only; `ownFolders` are further places its symbolic links may
// lead to. The handler keeps its own copies of both and changes neither between requests.
Handler fileServer(fs::path root, std::vector<fs::path> ownFolders) {
    // The root must be in the list as well, or every ordinary file would fail the staysInside
    // check. It is copied here before the capture below moves it.
    ownFolders.push_back(root);
    return [root = std::move(root), folders = std::move(ownFolders)](Request& req, Response& res) {
        const std::string& path = req.path();
        // Gives a folder's page a single address: "/docs/index.html" goes to "/docs/", where the
        // index is then found and served.
        if (path.ends_with("/index.html")) return localRedirect(req, res, "./");
        std::string name = cleanPath(path);
        // The slash is dropped for the lookup only. The redirects below test `path`, which still
        // shows what the client sent.
        if (name.size() > 1 && name.back() == '/') name.pop_back();
        // Names the file system would read differently on another platform never match a file.
        if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
            return plainError(res, 404, "404 page not found");
        // The leading slash has to go, because joining an absolute path would replace `root`
        // instead of extending it. For "/" nothing is left, and the root itself is looked up.
        fs::path full = root / fs::path(name.substr(1));

        const auto info = platform::fileStatus(full);
        if (!info) return fileErrorAnswer(res, info.error());
        if (const Status inside = staysInside(folders, full); !inside)
            return fileErrorAnswer(res, inside.error());
        if (info->isFolder) {
            // Without the slash, relative links in the folder's page would resolve against its
            // parent. "/docs" is sent to "docs/".
            if (!path.ends_with('/')) return localRedirect(req, res, baseName(path) + "/");
            // An index that is missing, not a regular file, or linked to somewhere outside the
            // folders is no error: the listing is given instead.
            const fs::path index = full / "index.html";
            if (const auto indexInfo = platform::fileStatus(index);
                indexInfo && indexInfo->isRegular && staysInside(folders, index))
                return serveFile(req, res, index, *indexInfo);
            // Asked beforehand so that a refusal keeps the status its error carries, such as 403;
            // listFolder would turn the same failure into a 500.
            if (auto listable = platform::checkFolderListable(full); !listable)
                return fileErrorAnswer(res, listable.error());
            return listFolder(res, full);
        }
        // A file's address has no slash at its end: from "/docs/a.txt/" the location "../a.txt"
        // leads to "/docs/a.txt".
        if (path.ends_with('/')) return localRedirect(req, res, "../" + baseName(path));
        serveFile(req, res, full, *info);
    };
}

// The caller picks the file, so the request's path is not read, there are no slash redirects, and
// links are followed without the staysInside check.
void serveOneFile(Request& req, Response& res, const fs::path& file) {
    const auto info = platform::fileStatus(file);
    if (!info) return fileErrorAnswer(res, info.error());
    if (!info->isRegular) return plainError(res, 404, "404 page not found");
    serveFile(req, res, file, *info);
}

// The extension wins over the contents; the first bytes matter only when it is missing or not in
// the table.
std::string contentTypeFor(const fs::path& file, std::string_view firstBytes) {
    static const std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".bmp", "image/bmp"},
        {".wasm", "application/wasm"},
        {".xml", "text/xml; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".zip", "application/zip"},
        {".mp3", "audio/mpeg"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
    };
    // Only the last extension counts, with its dot: "a.tar.gz" gives ".gz", which is not listed
    // and so is sniffed. Lower-casing lets "PHOTO.JPG" match ".jpg".
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return sniffContentType(firstBytes);
}

// Tests run from the most specific to the least: byte order marks, markup, file signatures, then a
// search for binary bytes. The first match decides, so their order matters.
std::string sniffContentType(std::string_view data) {
    data = data.substr(0, 512);
    const auto startsWith = [&](std::string_view sig) { return data.starts_with(sig); };
    if (startsWith("\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
    if (startsWith("\xFE\xFF")) return "text/plain; charset=utf-16be";
    if (startsWith("\xFF\xFE")) return "text/plain; charset=utf-16le";

    std::string_view trimmed = data;
    // std::strchr also finds the terminating zero of its string, so a zero byte would pass for
    // white space without the last test.
    while (!trimmed.empty() && std::strchr("\t\n\x0c\r ", trimmed.front()) && trimmed.front() != '\0')
        trimmed.remove_prefix(1);
    static const std::string_view kHtml[] = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (auto sig : kHtml) {
        // One byte beyond the tag is needed for `next`, which also keeps the indexing below in
        // bounds.
        if (trimmed.size() <= sig.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < sig.size() && match; ++i)
            match =
                std::toupper(static_cast<unsigned char>(trimmed[i])) == static_cast<unsigned char>(sig[i]);
        // The tag must end here: "<BODY>" does not match "<B", because an "O" follows, but goes on
        // to match "<BODY".
        const char next = trimmed[sig.size()];
        if (match && (next == ' ' || next == '>')) return "text/html; charset=utf-8";
    }
    if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";

    // Compared with the untrimmed data, since a signature must stand at the very start. Those
    // containing a zero byte need an explicit length, or the view would end at that zero; "asm" is
    // a separate literal because its "a" would otherwise be read as part of the hex escape.
    static const std::pair<std::string_view, std::string_view> kMagic[] = {
        {"%PDF-", "application/pdf"},
        {"%!PS-Adobe-", "application/postscript"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"BM", "image/bmp"},
        {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
        {"PK\x03\x04", "application/zip"},
        {"\x1F\x8B\x08", "application/x-gzip"},
        {"OggS", "application/ogg"},
        {"ID3", "audio/mpeg"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
        {std::string_view("\x00"
                          "asm",
                          4),
         "application/wasm"},
    };
    for (const auto& [sig, type] : kMagic)
        if (startsWith(sig)) return std::string(type);
    // Bytes 4 to 7 hold a length that differs from file to file, so the two fixed parts around
    // them are compared separately; 14 is where the second one ends.
    if (data.size() >= 14 && data.substr(0, 4) == "RIFF" && data.substr(8, 6) == "WEBPVP")
        return "image/webp";

    // Tab, line feed, form feed, carriage return and escape are let through, as are bytes from
    // 0x80 up, so UTF-8 text stays text. Empty data has no binary byte and counts as text too.
    for (unsigned char c : data) {
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F))
            return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

}  // namespace http
