#include "onenote/notebook.h"

#include <zip.h>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "base/text.h"
#include "onenote/cab.h"
#include "onenote/property_ids.h"

namespace onenote {

namespace {

constexpr std::uint32_t roleContent = 1;
constexpr int maxLevel = 16;
constexpr std::size_t maxTOCEntries = 100000;
constexpr std::size_t zipChunk = 1 << 16;

const std::string tocOnlyMessage =
    "this is only the notebook's table of contents (.onetoc2) \u2014 export the notebook as a .onepkg, or "
    "zip its whole folder";

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isSectionName(std::string_view name) {
    return endsWith(lower(name), ".one");
}

bool isTOCName(std::string_view name) {
    return endsWith(lower(name), ".onetoc2");
}

std::string slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A table-of-contents entry while ordering.
struct TocEntry {
    std::uint32_t order = 0;
    std::size_t idx = 0;
    std::string name;
};

// Names keep "+" and "," escaped as "^M" and "^J".
std::string tocName(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '^' && i + 1 < raw.size() && (raw[i + 1] == 'M' || raw[i + 1] == 'J')) {
            out += raw[i + 1] == 'M' ? '+' : ',';
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// Records the named objects under id depth-first. An unnamed object is entered once per
// walk, so a table that lists the same child over and over costs no more than its size.
void tocWalk(const Space& space, const ExGuid& id, int level, std::unordered_set<ExGuid, IdHash>& entered,
             std::vector<TocEntry>& out) {
    const Object* o = space.find(id);
    if (!o || level > maxLevel || out.size() > maxTOCEntries) return;
    std::string name = o->str(pFolderChildFilename);
    if (!name.empty()) {
        out.push_back({o->u32(pNotebookElementOrderingID).value_or(0), out.size(), tocName(name)});
        return;
    }
    if (!entered.insert(id).second) return;
    for (const ExGuid& child : o->refs(pTocChildren)) tocWalk(space, child, level + 1, entered, out);
}

// The OneNote files of a zip archive, each read into a buffer of its own.
Result<FileSet> unzip(Span data, Notebook& nb) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    if (!archive) {
        std::string why = zip_error_strerror(&err);
        zip_error_fini(&err);
        if (src) zip_source_free(src);
        return makeError("onenote: cannot read the zip file: " + lower(why));
    }
    zip_error_fini(&err);
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(archive, zip_discard);

    FileSet files;
    const UnpackLimit unpackLimit;
    std::uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            continue;
        std::string name = st.name;
        if (endsWith(name, "/") || !(isSectionName(name) || isTOCName(name))) continue;
        total += st.size;
        if (total > unpackLimit.forSize(data.size()))
            return std::unexpected(unpackLimit.refusal(total, "the zip file"));
        zip_file_t* f = zip_fopen_index(archive, i, 0);
        if (!f) return makeError("onenote: cannot read the zip file: " + lower(zip_strerror(archive)));
        auto buf = std::make_shared<std::vector<std::uint8_t>>();
        std::uint64_t limit = st.size + 1;  // one byte more shows a size that lies
        // One copy, never grown and moved; no more than DEFLATE can expand the packed bytes to.
        std::uint64_t room = limit;
        if (st.valid & ZIP_STAT_COMP_SIZE) room = std::min<std::uint64_t>(room, st.comp_size * 1032 + 1);
        buf->reserve(static_cast<std::size_t>(room));
        while (buf->size() < limit) {
            std::size_t at = buf->size();
            buf->resize(at + std::min<std::uint64_t>(zipChunk, limit - at));
            zip_int64_t n = zip_fread(f, buf->data() + at, buf->size() - at);
            if (n < 0) {
                std::string why = zip_file_strerror(f);
                zip_fclose(f);
                return makeError("onenote: cannot read the zip file: " + lower(why));
            }
            buf->resize(at + static_cast<std::size_t>(n));
            if (n == 0) break;
        }
        zip_fclose(f);
        files[slashes(name)] = Span(*buf);
        nb.buffers.push_back(std::move(buf));
    }
    return files;
}

}  // namespace

std::vector<std::string> TOCEntries(const Store& store) {
    if (!store.isToc()) return {};
    auto space = store.spaces.find(store.root);
    if (space == store.spaces.end()) return {};
    auto root = space->second.roots.find(roleContent);
    if (root == space->second.roots.end()) return {};

    std::vector<TocEntry> entries;
    std::unordered_set<ExGuid, IdHash> entered;
    tocWalk(space->second, root->second, 0, entered, entries);

    std::map<std::string, std::size_t> last;
    for (const TocEntry& e : entries) last[e.name] = e.idx;
    std::vector<TocEntry> kept;
    for (TocEntry& e : entries)
        if (last[e.name] == e.idx) kept.push_back(std::move(e));
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TocEntry& a, const TocEntry& b) { return a.order < b.order; });
    std::vector<std::string> names;
    for (TocEntry& e : kept) names.push_back(std::move(e.name));
    return names;
}

void Notebook::addSection(Span data, const std::string& name, const std::vector<std::string>& groups) {
    auto store = ParseStore(data);
    std::string why;
    if (!store) {
        why = store.error().message;
    } else if (!store->isSection()) {
        return;
    } else if (auto section = ParseSection(*store, name); !section) {
        why = section.error().message;
    } else {
        NotebookSection ns;
        static_cast<Section&>(ns) = std::move(*section);
        ns.groups = groups;
        this->sections.push_back(std::move(ns));
        return;
    }
    std::string shown = endsWith(name, ".one") ? name.substr(0, name.size() - 4) : name;
    this->warnings.push_back("Section \u201C" + shown + "\u201D could not be read (" + why + ")");
}

void Notebook::walk(const FileSet& files, const std::string& dir, const std::vector<std::string>& groups,
                    int level) {
    if (level > maxLevel) return;
    std::string prefix = dir.empty() ? "" : dir + "/";
    std::vector<std::string> sections;
    std::set<std::string> subdirs;
    const Span* toc = nullptr;
    // The paths under prefix lie together in the set's order.
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix); ++it) {
        std::string rest = it->first.substr(prefix.size());
        if (auto slash = rest.find('/'); slash != std::string::npos)
            subdirs.insert(rest.substr(0, slash));
        else if (isSectionName(rest))
            sections.push_back(rest);
        else if (isTOCName(rest) && !toc)
            toc = &it->second;
    }

    std::vector<std::string> order;
    if (toc) {
        if (auto store = ParseStore(*toc)) order = TOCEntries(*store);
    }
    order.insert(order.end(), sections.begin(), sections.end());
    order.insert(order.end(), subdirs.begin(), subdirs.end());

    std::set<std::string> visited;
    for (const std::string& name : order) {
        if (visited.count(name) || lower(name) == "onenote_recyclebin") continue;
        std::string path = prefix + name;
        if (auto file = files.find(path); file != files.end() && isSectionName(name)) {
            visited.insert(name);
            addSection(file->second, name, groups);
        } else if (subdirs.count(name)) {
            visited.insert(name);
            std::vector<std::string> inner = groups;
            inner.push_back(name);
            walk(files, path, inner, level + 1);
        }
    }
}

Status Notebook::fromFolder(const FileSet& files) {
    std::optional<std::pair<std::size_t, std::string>> best;  // (score, folder)
    for (const auto& [path, data] : files) {
        bool isTOC = isTOCName(path);
        if (!isTOC && !isSectionName(path)) continue;
        auto slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
        std::size_t depth = dir.empty() ? 0 : std::count(dir.begin(), dir.end(), '/') + 1;
        std::pair<std::size_t, std::string> candidate{2 * depth + (isTOC ? 0 : 1), dir};
        if (!best || candidate < *best) best = std::move(candidate);
    }
    if (!best) return makeError("no OneNote sections were found in the file");
    const std::string& top = best->second;
    if (this->name.empty() && !top.empty()) this->name = top.substr(top.rfind('/') + 1);
    walk(files, top, {}, 0);
    if (this->sections.empty()) return makeError("no sections could be read from the notebook");
    return {};
}

Result<Notebook> Import(std::string_view fileName, Span data) {
    std::string_view leaf = fileName.substr(fileName.find_last_of("/\\") + 1);
    auto dot = leaf.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : lower(leaf.substr(dot));
    Notebook nb;
    nb.name = std::string(base::trimSpace(leaf.substr(0, dot)));

    auto startsWith = [&](std::string_view magic) {
        return data.size() >= 4 && std::equal(magic.begin(), magic.end(), data.begin());
    };
    if (startsWith("MSCF")) {
        auto cab = ReadCab(data);
        if (!cab) return std::unexpected(cab.error());
        FileSet files;
        for (CabFile& f : *cab) {
            files[f.name] = f.data;
            if (nb.buffers.empty() || nb.buffers.back() != f.owner) nb.buffers.push_back(f.owner);
        }
        if (auto ok = nb.fromFolder(files); !ok) return std::unexpected(ok.error());
        return nb;
    }
    if (startsWith(std::string_view("PK\x03\x04", 4))) {
        auto files = unzip(data, nb);
        if (!files) return std::unexpected(files.error());
        if (auto ok = nb.fromFolder(*files); !ok) return std::unexpected(ok.error());
        return nb;
    }
    if (ext == ".one" || ext == ".onetoc2" || data.size() > 64) {
        auto store = ParseStore(data);
        if (!store) return std::unexpected(store.error());
        if (store->isToc()) return makeError(tocOnlyMessage);
        auto section = ParseSection(*store, leaf);
        if (!section) return std::unexpected(section.error());
        NotebookSection ns;
        static_cast<Section&>(ns) = std::move(*section);
        nb.sections.push_back(std::move(ns));
        return nb;
    }
    return makeError("onenote: unknown file type");
}

}  // namespace onenote
