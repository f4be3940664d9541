#include "onenote/notebook.h"

#include <zip.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

#include "base/block_cache.h"
#include "base/text.h"
#include "onenote/cab.h"
#include "onenote/property_ids.h"

namespace onenote {

namespace {

constexpr std::uint32_t roleContent = 1;
constexpr int maxLevel = 16;
constexpr std::size_t maxTOCEntries = 100000;
constexpr std::size_t zipChunk = 1 << 16;
// Arena blocks kept from one section's parse for the next: more than a large section uses.
constexpr std::size_t arenaBlocksKept = std::size_t{32} << 20;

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

// One file of an upload: its bytes and the buffer that holds them.
struct PackageFile {
    Span data;
    std::shared_ptr<const std::vector<std::uint8_t>> owner;
};

// The files of a package by path, each handed out once. A path listed more than once
// stands for its last entry.
class PackageFiles {
  public:
    virtual ~PackageFiles() = default;
    // Every path the package lists, "/" between folders.
    const std::set<std::string>& paths() const { return paths_; }
    // The paths that will be taken, so that a package read in its own order keeps the ones
    // it passes on the way, and only those.
    void expect(std::set<std::string> wanted) { wanted_ = std::move(wanted); }
    virtual Result<PackageFile> take(const std::string& path) = 0;
    // Reads what is left, so that a damaged package is refused wherever the damage lies.
    virtual Status finish() = 0;

  protected:
    std::set<std::string> paths_;
    std::set<std::string> wanted_;
};

// A cabinet, unpacked in the order it lists its files.
class CabFiles final : public PackageFiles {
  public:
    explicit CabFiles(Span data) : stream_(data) {}

    Status open() {
        TRY(stream_.open());
        std::size_t index = 0;
        for (std::string& name : stream_.names()) {
            last_[name] = index++;
            paths_.insert(std::move(name));
        }
        return {};
    }

    Result<PackageFile> take(const std::string& path) override {
        if (auto kept = kept_.find(path); kept != kept_.end()) {
            PackageFile file = std::move(kept->second);
            kept_.erase(kept);
            return file;
        }
        const std::size_t wantedAt = last_.at(path);
        while (passed_ <= wantedAt) {
            auto file = TRY(stream_.next());
            if (!file) break;
            const std::size_t at = passed_++;
            CabFile& f = *file;
            if (at == wantedAt) return PackageFile{f.data, std::move(f.owner)};
            if (last_.at(f.name) == at && wanted_.count(f.name))
                kept_[f.name] = PackageFile{f.data, std::move(f.owner)};
        }
        return PackageFile{};  // passed already: read as an empty file
    }

    Status finish() override {
        kept_.clear();
        for (;;) {
            auto file = TRY(stream_.next());
            if (!file) return {};
        }
    }

  private:
    CabStream stream_;
    std::map<std::string, std::size_t> last_;  // path to the index of its last entry
    std::map<std::string, PackageFile> kept_;  // wanted files read ahead of their turn
    std::size_t passed_ = 0;
};

// The OneNote files of a zip archive, each read into a buffer of its own when it is taken.
class ZipFiles final : public PackageFiles {
  public:
    ~ZipFiles() override {
        if (archive_) zip_discard(archive_);
    }

    Status open(Span data) {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
        archive_ = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
        if (!archive_) {
            std::string why = zip_error_strerror(&err);
            zip_error_fini(&err);
            if (src) zip_source_free(src);
            return makeError("onenote: cannot read the zip file: " + lower(why));
        }
        zip_error_fini(&err);

        const UnpackLimit unpackLimit;
        std::uint64_t total = 0;
        zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            if (zip_stat_index(archive_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
                !(st.valid & ZIP_STAT_SIZE))
                continue;
            std::string name = st.name;
            if (endsWith(name, "/") || !(isSectionName(name) || isTOCName(name))) continue;
            total += st.size;
            if (total > unpackLimit.forSize(data.size()))
                return std::unexpected(unpackLimit.refusal(total, "the zip file"));
            std::string path = slashes(name);
            entries_.push_back({i, st});
            last_[path] = entries_.size() - 1;
            paths_.insert(std::move(path));
        }
        read_.assign(entries_.size(), false);
        return {};
    }

    Result<PackageFile> take(const std::string& path) override { return read(last_.at(path)); }

    Status finish() override {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (!read_[i]) TRY(read(i));
        return {};
    }

  private:
    struct Entry {
        zip_int64_t index;
        zip_stat_t st;
    };

    Result<PackageFile> read(std::size_t at) {
        read_[at] = true;
        const zip_stat_t& st = entries_[at].st;
        zip_file_t* f = zip_fopen_index(archive_, entries_[at].index, 0);
        if (!f) return makeError("onenote: cannot read the zip file: " + lower(zip_strerror(archive_)));
        auto buf = std::make_shared<std::vector<std::uint8_t>>();
        std::uint64_t limit = st.size + 1;  // one byte more shows a size that lies
        // One copy, never grown and moved; no more than DEFLATE can expand the packed bytes to.
        std::uint64_t room = limit;
        if (st.valid & ZIP_STAT_COMP_SIZE) room = std::min<std::uint64_t>(room, st.comp_size * 1032 + 1);
        buf->reserve(static_cast<std::size_t>(room));
        while (buf->size() < limit) {
            std::size_t start = buf->size();
            buf->resize(start + std::min<std::uint64_t>(zipChunk, limit - start));
            zip_int64_t n = zip_fread(f, buf->data() + start, buf->size() - start);
            if (n < 0) {
                std::string why = zip_file_strerror(f);
                zip_fclose(f);
                return makeError("onenote: cannot read the zip file: " + lower(why));
            }
            buf->resize(start + static_cast<std::size_t>(n));
            if (n == 0) break;
        }
        zip_fclose(f);
        return PackageFile{Span(*buf), std::move(buf)};
    }

    zip_t* archive_ = nullptr;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> last_;  // path to its last entry
    std::vector<bool> read_;
};

// Rebuilds a notebook from the folders of a package: sections in the order of their tables
// of contents, inside their section groups, each handed to the sink as soon as it is read.
class FolderReader {
  public:
    FolderReader(PackageFiles& files, NotebookSink& sink, std::string name)
        : files_(files), sink_(sink), name_(std::move(name)) {}

    Result<std::vector<std::string>> read();

  private:
    void walk(const std::string& dir, const std::vector<std::string>& groups, int level);
    std::vector<std::string> tocOrder(const std::string& path);
    void addSection(const std::string& path, const std::string& name, const std::vector<std::string>& groups);
    bool stopped() const { return !failure_ || !sinkFailure_; }

    PackageFiles& files_;
    NotebookSink& sink_;
    std::string name_;
    // While planning, the walk reads nothing and notes the paths it would take.
    std::optional<std::set<std::string>> planned_;
    Status failure_;      // the package's
    Status sinkFailure_;  // the sink's, after which sections are no longer read
    std::size_t sections_ = 0;
    std::vector<std::string> warnings_;
    // The sections are parsed one after the other into memory already in place.
    std::shared_ptr<Memory> blocks_ = std::make_shared<base::BlockCache>(arenaBlocksKept);
};

Result<std::vector<std::string>> FolderReader::read() {
    std::optional<std::pair<std::size_t, std::string>> best;  // (score, folder)
    for (const std::string& path : files_.paths()) {
        bool isTOC = isTOCName(path);
        if (!isTOC && !isSectionName(path)) continue;
        auto slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
        std::size_t depth = dir.empty() ? 0 : std::count(dir.begin(), dir.end(), '/') + 1;
        std::pair<std::size_t, std::string> candidate{2 * depth + (isTOC ? 0 : 1), dir};
        if (!best || candidate < *best) best = std::move(candidate);
    }
    if (best) {
        const std::string& top = best->second;
        if (name_.empty() && !top.empty()) name_ = top.substr(top.rfind('/') + 1);
        // Which paths the walk takes depends on the names only, not on what the tables of
        // contents say: plan them first, then read.
        planned_.emplace();
        walk(top, {}, 0);
        files_.expect(std::move(*planned_));
        planned_.reset();
        walk(top, {}, 0);
    }
    if (!failure_) return std::unexpected(failure_.error());
    TRY(files_.finish());
    if (!best) return makeError("no OneNote sections were found in the file");
    if (!sinkFailure_) return std::unexpected(sinkFailure_.error());
    if (sections_ == 0) return makeError("no sections could be read from the notebook");
    return std::move(warnings_);
}

std::vector<std::string> FolderReader::tocOrder(const std::string& path) {
    if (planned_) {
        planned_->insert(path);
        return {};
    }
    auto file = files_.take(path);
    if (!file) {
        failure_ = std::unexpected(file.error());
        return {};
    }
    if (auto store = ParseStore(file->data, blocks_)) return TOCEntries(*store);
    return {};
}

void FolderReader::addSection(const std::string& path, const std::string& name,
                              const std::vector<std::string>& groups) {
    if (planned_) {
        planned_->insert(path);
        return;
    }
    auto file = files_.take(path);
    if (!file) {
        failure_ = std::unexpected(file.error());
        return;
    }
    std::string why;
    std::optional<NotebookSection> ns;
    if (auto store = ParseStore(file->data, blocks_); !store) {
        why = store.error().message;
    } else if (!store->isSection()) {
        return;
    } else if (auto section = ParseSection(*store, name); !section) {
        why = section.error().message;
    } else {
        ns.emplace();
        static_cast<Section&>(*ns) = std::move(*section);
    }
    if (!ns) {
        std::string shown = endsWith(name, ".one") ? name.substr(0, name.size() - 4) : name;
        warnings_.push_back("Section \u201C" + shown + "\u201D could not be read (" + why + ")");
        return;
    }
    ns->groups = groups;
    ns->bytes = std::move(file->owner);
    if (sections_++ == 0) {
        if (auto ok = sink_.begin(name_); !ok) {
            sinkFailure_ = ok;
            return;
        }
    }
    if (auto ok = sink_.section(std::move(*ns)); !ok) sinkFailure_ = ok;
}

void FolderReader::walk(const std::string& dir, const std::vector<std::string>& groups, int level) {
    if (level > maxLevel || stopped()) return;
    std::string prefix = dir.empty() ? "" : dir + "/";
    std::vector<std::string> sections;
    std::set<std::string> subdirs;
    const std::string* toc = nullptr;
    // The paths under prefix lie together in the set's order.
    const auto& paths = files_.paths();
    for (auto it = paths.lower_bound(prefix); it != paths.end() && it->starts_with(prefix); ++it) {
        std::string rest = it->substr(prefix.size());
        if (auto slash = rest.find('/'); slash != std::string::npos)
            subdirs.insert(rest.substr(0, slash));
        else if (isSectionName(rest))
            sections.push_back(rest);
        else if (isTOCName(rest) && !toc)
            toc = &*it;
    }

    std::vector<std::string> order;
    if (toc) order = tocOrder(*toc);
    order.insert(order.end(), sections.begin(), sections.end());
    order.insert(order.end(), subdirs.begin(), subdirs.end());

    std::set<std::string> visited;
    for (const std::string& name : order) {
        if (stopped()) return;
        if (visited.count(name) || lower(name) == "onenote_recyclebin") continue;
        std::string path = prefix + name;
        if (paths.count(path) && isSectionName(name)) {
            visited.insert(name);
            addSection(path, name, groups);
        } else if (subdirs.count(name)) {
            visited.insert(name);
            std::vector<std::string> inner = groups;
            inner.push_back(name);
            walk(path, inner, level + 1);
        }
    }
}

// Gathers the sections into a whole notebook.
class Gather final : public NotebookSink {
  public:
    explicit Gather(Notebook& notebook) : notebook_(notebook) {}
    Status begin(const std::string& name) override {
        notebook_.name = name;
        return {};
    }
    Status section(NotebookSection section) override {
        notebook_.sections.push_back(std::move(section));
        return {};
    }

  private:
    Notebook& notebook_;
};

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

Result<std::vector<std::string>> ImportSections(std::string_view fileName, Span data, NotebookSink& sink) {
    std::string_view leaf = fileName.substr(fileName.find_last_of("/\\") + 1);
    auto dot = leaf.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : lower(leaf.substr(dot));
    std::string name(base::trimSpace(leaf.substr(0, dot)));

    auto startsWith = [&](std::string_view magic) {
        return data.size() >= 4 && std::equal(magic.begin(), magic.end(), data.begin());
    };
    if (startsWith("MSCF")) {
        CabFiles files(data);
        TRY(files.open());
        return FolderReader(files, sink, std::move(name)).read();
    }
    if (startsWith(std::string_view("PK\x03\x04", 4))) {
        ZipFiles files;
        TRY(files.open(data));
        return FolderReader(files, sink, std::move(name)).read();
    }
    if (ext == ".one" || ext == ".onetoc2" || data.size() > 64) {
        NotebookSection ns;
        {
            auto store = TRY(ParseStore(data));
            if (store.isToc()) return makeError(tocOnlyMessage);
            auto section = TRY(ParseSection(store, leaf));
            static_cast<Section&>(ns) = std::move(section);
        }
        TRY(sink.begin(name));
        TRY(sink.section(std::move(ns)));
        return std::vector<std::string>{};
    }
    return makeError("onenote: unknown file type");
}

Result<Notebook> Import(std::string_view fileName, Span data) {
    Notebook notebook;
    Gather gather(notebook);
    auto warnings = TRY(ImportSections(fileName, data, gather));
    notebook.warnings = std::move(warnings);
    return notebook;
}

}  // namespace onenote
