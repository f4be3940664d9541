/*
 * Turns a parsed OneNote file into folders of page files and PDFs in the notebooks folder. All
 * sections are first written into a hidden working folder and flushed to the disk, and only then
 * renamed into place, so an import that fails while writing leaves no half-written notebook. The
 * result is either a new notebook or, for a single section file with a valid target, sections
 * added to an existing one. Names are chosen before writing but can change at the rename, so the
 * order files and the result take the names the moves give back.
 */
#include "import/job.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "base/text.h"
#include "core/folders.h"
#include "core/log.h"
#include "import/page_file.h"
#include "json/writer.h"
#include "onenote/notebook.h"
#include "platform/files.h"
#include "platform/process.h"
#include "store/folders.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"

namespace onenote_import {

namespace fs = std::filesystem;

namespace {

// Removes the working folder unless the job has moved its result into place.
class WorkingFolder {
  public:
    explicit WorkingFolder(fs::path path) : path_(std::move(path)) {}
    ~WorkingFolder() {
        if (armed_) remove();
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return path_; }
    void disarm() { armed_ = false; }
    // Errors are swallowed because this also runs from the destructor, possibly while an exception
    // unwinds, and before the folder exists.
    void remove() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }

  private:
    fs::path path_;
    bool armed_ = true;
};

// A name for a job's own working folder, so two jobs at once never share one.
std::string workingName(std::string_view base) {
    // For the base "onenote" in process 412, the first name is ".onenote.412-1.importing". The
    // leading dot also keeps the folder out of the order list that importNotebook builds from a
    // listing.
    static std::atomic<unsigned> counter{0};
    return "." + std::string(base) + "." + std::to_string(platform::processId()) + "-" +
           std::to_string(++counter) + ".importing";
}

// Files and folders written into the working folder but not yet flushed to the disk. They
// are all made durable in one pass before the result moves into place: the disk then
// commits them together instead of once per file.
class Unsynced {
  public:
    // Callers add the files of a folder before the folder itself, and the working folder last, so
    // contents are flushed before the entries that lead to them.
    void add(fs::path path) { paths_.push_back(std::move(path)); }
    Status syncAll() {
        for (const auto& path : paths_)
            if (auto synced = platform::syncPath(path); !synced) return synced;
        paths_.clear();
        return {};
    }

  private:
    std::vector<fs::path> paths_;
};

// The path is noted for flushing only once the file has been written and closed without error.
Status writeNew(const fs::path& path, std::string_view bytes, Unsynced& unsynced) {
    auto file = platform::NewFile::createExclusive(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written) return written;
    if (auto closed = file->close(); !closed) return closed;
    unsynced.add(path);
    return {};
}

// Data shorter than the prefix never matches. The cast matters where char is signed: a prefix byte
// above 127 would otherwise compare as negative.
bool startsWith(onenote::Span data, std::string_view prefix) {
    return data.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Section groups have no folders of their own here, so they go into the name: groups "Work" and
// "2023" with section "Notes" give "Work › 2023 › Notes".
std::string sectionLabel(const onenote::NotebookSection& section) {
    std::string label;
    for (const auto& group : section.groups) label += group + " \u203A ";
    return label + section.name;
}

// One section written into the working folder.
class SectionWriter {
  public:
    SectionWriter(ImportResult& result, LeftOut& leftOut, Unsynced& unsynced)
        : result_(result), leftOut_(leftOut), unsynced_(unsynced) {}

    // The pages come first because writing them fills order_ and subpages_, which the order file,
    // the subpages file and the summary are made from. Failing to write either of those two files
    // does not fail the import; failing to write a page does.
    Status write(const onenote::NotebookSection& section, const fs::path& folder, const std::string& name) {
        for (const auto& warning : section.warnings) result_.warnings.push_back(name + ": " + warning);
        for (const auto& page : section.pages)
            if (auto written = writePage(page, folder, name); !written) return written;
        (void)store::writeOrderFile(folder, order_);
        ImportSection summary{name, order_, {}};
        // Going through order_ rather than the map lists the parents in page order.
        for (const auto& file : order_)
            if (auto it = subpages_.find(file); it != subpages_.end() && !it->second.empty())
                summary.parents.push_back(file);
        if (!subpages_.empty()) (void)store::writeSubpagesFile(folder, subpages_);
        result_.sections.push_back(std::move(summary));
        return {};
    }

  private:
    Status writePage(const onenote::Page& page, const fs::path& folder, const std::string& section) {
        // Pages and PDFs of a section draw their names from the same used_ set, since they share
        // one folder.
        const std::string file =
            store::uniqueIn(used_, store::cleanName(page.title, "Untitled Page"), ".jotwick");
        auto built = buildJotwick(page, leftOut_);
        if (!built) return std::unexpected(built.error());
        if (!writeNew(folder / store::fromUtf8(file), built->bytes, unsynced_))
            return makeError("could not write " + core::quoted(file));
        ++result_.pages;
        result_.strokes += built->strokes;
        result_.images += built->images;
        order_.push_back(file);
        placeInHierarchy(file, page.level);
        // Only the first page written in the whole import sets these, as result_ is shared by the
        // writers of all sections.
        if (!result_.firstFile) {
            result_.firstSection = section;
            result_.firstFile = file;
        }
        const bool printouts =
            std::any_of(page.images.begin(), page.images.end(), [](const auto& i) { return i.printout; });
        for (const auto& attachment : page.files) {
            if (!isPdfAttachment(attachment)) continue;  // kept inside the page file
            if (printouts) continue;                     // the printout pictures already show the document
            std::string_view base = attachment.name;
            base.remove_suffix(fileExtension(base).size());
            const std::string pdf = store::uniqueIn(used_, store::cleanName(base, "Attachment"), ".pdf");
            const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()),
                                         attachment.data.size());
            if (!writeNew(folder / store::fromUtf8(pdf), bytes, unsynced_))
                return makeError("could not write " + core::quoted(pdf));
            // The PDF follows its page in the order and becomes its subpage. It stays out of
            // chain_, so it never becomes the parent of a later page.
            order_.push_back(pdf);
            subpages_[file].push_back(pdf);
            ++result_.files;
        }
        return {};
    }

    // A page is at most one level deeper than the page before it.
    void placeInHierarchy(const std::string& file, int level) {
        // Levels 0, 1, 3, 1 for pages A, B, C, D: B goes under A; C asks for 3 but the chain holds
        // two pages, so k is 2 and it goes under B; D cuts the chain back to A and goes under A. A
        // negative level counts as 0.
        const std::size_t k =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(level, 0)), chain_.size());
        chain_.resize(k);
        chain_.push_back(file);
        if (k > 0) subpages_[chain_[k - 1]].push_back(file);
    }

    ImportResult& result_;
    LeftOut& leftOut_;
    Unsynced& unsynced_;
    std::set<std::string> used_;
    store::NameList order_;
    store::SubpageMap subpages_;
    // The page placed last and its ancestors, outermost first; a page's index here is its depth.
    std::vector<std::string> chain_;
};

// A folder name chosen from `base` (the cleaned label), made unique among the names used.
struct FolderName {
    std::string name, base;
};

// Moves `from` into `parent` under its chosen name, or under the next free "base (n)" when
// another job took that name meanwhile. Gives back the name used.
Result<std::string> moveIntoPlace(const fs::path& from, const fs::path& parent, const FolderName& folder) {
    std::string name = folder.name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto moved = platform::renameIfFree(from, parent / store::fromUtf8(name));
        // An error ends the attempts, while a false value only means that the name is taken.
        if (!moved) return std::unexpected(moved.error());
        if (*moved) return name;
        auto taken = store::lowerCaseEntries(parent);
        // Built from the base and not from the name that was refused, so a number is not added to
        // a name that already has one.
        name = store::uniqueIn(taken, folder.base, "");
    }
    return makeError("no free name");
}

void renameSectionInResult(ImportResult& result, const std::string& from, const std::string& to) {
    for (auto& section : result.sections)
        if (section.name == from) section.name = to;
    if (result.firstSection == from) result.firstSection = to;
}

}  // namespace

Result<ImportResult> importOneNote(std::string_view fileName, onenote::Span data, std::string_view target) {
    auto notebook = onenote::Import(fileName, data);
    if (!notebook) return makeError(notebook.error().message);
    // "MSCF" opens a cabinet file and "PK\x03\x04" a ZIP archive. Such a package becomes a
    // notebook of its own even when a target was given.
    const bool package = startsWith(data, "MSCF") || startsWith(data, "PK\x03\x04");
    return importNotebook(*notebook, package, target);
}

Result<ImportResult> importNotebook(const onenote::Notebook& notebook, bool package,
                                    std::string_view target) {
    const fs::path root = core::notebooksDir();
    // create_directories also returns false when the folder already exists, so only an error code
    // counts as failure.
    if (std::error_code ec; !fs::create_directories(root, ec) && ec)
        return makeError("could not create the notebooks folder");

    ImportResult result;
    result.warnings = notebook.warnings;

    fs::path notebookFolder;
    if (!package && !target.empty()) {
        // A target that is refused or is not a folder is no error: the import then makes a new
        // notebook, and result.added tells the caller which happened.
        if (auto path = store::safeNotebookPath(target); path && fs::is_directory(*path))
            notebookFolder = *path;
    }
    result.added = !notebookFolder.empty();
    std::set<std::string> usedSections;
    FolderName finalName;
    fs::path working;
    if (result.added) {
        result.notebook = std::string(target);
        usedSections = store::lowerCaseEntries(notebookFolder);
        // The working folder lies inside the folder its contents will end up in, so the later
        // moves are renames and not copies.
        working = notebookFolder / workingName("onenote");
    } else {
        auto usedNotebooks = store::lowerCaseEntries(root);
        finalName.base = store::cleanName(notebook.name, "OneNote notebook");
        finalName.name = store::uniqueIn(usedNotebooks, finalName.base, "");
        result.notebook = finalName.name;
        working = root / store::fromUtf8(workingName(finalName.name));
    }
    // From here on, every early return or exception removes what was written so far.
    WorkingFolder guard(working);
    // Process ids come round again, so a folder of this name may remain from an earlier run.
    guard.remove();
    if (!platform::makeFolder(working)) return makeError("could not create the notebook folder");

    LeftOut leftOut;
    Unsynced unsynced;
    std::vector<FolderName> sections;
    for (const auto& section : notebook.sections) {
        FolderName folder;
        folder.base = store::cleanName(sectionLabel(section), "Section");
        folder.name = store::uniqueIn(usedSections, folder.base, "");
        const fs::path path = working / store::fromUtf8(folder.name);
        if (!platform::makeFolder(path))
            return makeError("could not create section " + core::quoted(folder.name));
        // Each section gets a fresh writer, so its names, order and page hierarchy start empty,
        // while the result, the left-out counts and the unsynced paths gather over all sections.
        if (auto written = SectionWriter(result, leftOut, unsynced).write(section, path, folder.name);
            !written)
            return std::unexpected(written.error());
        unsynced.add(path);
        sections.push_back(std::move(folder));
    }
    std::vector<std::string> newSections;
    for (const auto& folder : sections) newSections.push_back(folder.name);

    unsynced.add(working);
    // This has to come before the renames: otherwise a crash could leave a notebook under its
    // final name with contents that never reached the disk.
    if (auto synced = unsynced.syncAll(); !synced)
        return makeError("could not write the notebook: " + synced.error().message);

    if (!result.added) {
        (void)store::writeOrderFile(working, newSections);
        auto moved = moveIntoPlace(working, root, finalName);
        if (!moved) return makeError("could not create the notebook folder");
        guard.disarm();
        result.notebook = *moved;
        store::editOrder(root, store::appendToOrder(*moved));
    } else {
        // The notebook already exists, so the sections move in one by one, each under its own name
        // or the next free one.
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const std::string& name = sections[i].name;
            auto moved = moveIntoPlace(working / store::fromUtf8(name), notebookFolder, sections[i]);
            if (!moved) return makeError("could not add section " + core::quoted(name));
            renameSectionInResult(result, name, *moved);
            // The order written below has to hold the name the folder really got.
            newSections[i] = *moved;
        }
        guard.remove();
        guard.disarm();
        if (store::readOrderFile(notebookFolder)) {
            for (const auto& name : newSections) store::editOrder(notebookFolder, store::appendToOrder(name));
        } else {
            // No order yet: the sections that were there, by name, then the new ones.
            store::NameList order;
            if (auto listing = store::listFolder(notebookFolder)) {
                for (std::string& name : listing->folders) {
                    // The listing is taken after the moves and so already contains the new
                    // sections; they are skipped here and appended at the end, so that none is
                    // listed twice.
                    if (!name.starts_with('.') &&
                        std::find(newSections.begin(), newSections.end(), name) == newSections.end())
                        order.push_back(std::move(name));
                }
            }
            order.insert(order.end(), newSections.begin(), newSections.end());
            (void)store::writeOrderFile(notebookFolder, order);
        }
    }
    for (const auto& [description, count] : leftOut)
        result.warnings.push_back(std::to_string(count) + " " + description + " were left out");
    return result;
}

// An empty list of files or parents is written as null, not as []. firstSection and firstFile are
// absent when the import wrote no page.
std::string resultJson(const ImportResult& result) {
    json::Writer w;
    const auto listOrNull = [&](const char* key, const std::vector<std::string>& list) {
        if (list.empty())
            w.key(key).null();
        else
            w.field(key, list);
    };
    w.beginObject().field("notebook", result.notebook).key("sections").beginArray();
    for (const auto& section : result.sections) {
        w.beginObject().field("name", section.name);
        listOrNull("files", section.files);
        listOrNull("parents", section.parents);
        w.endObject();
    }
    w.endArray();
    w.field("pages", result.pages).field("strokes", result.strokes).field("images", result.images);
    w.field("files", result.files).field("warnings", result.warnings).field("added", result.added);
    if (result.firstSection) w.field("firstSection", *result.firstSection);
    if (result.firstFile) w.field("firstFile", *result.firstFile);
    w.endObject();
    return std::move(w).str();
}

}  // namespace onenote_import
