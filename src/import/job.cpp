#include "import/job.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "base/text.h"
#include "core/app_folders.h"
#include "core/log.h"
#include "import/background_writer.h"
#include "import/page_file.h"
#include "json/writer.h"
#include "onenote/notebook.h"
#include "pagefile/format.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/names.h"
#include "store/order.h"
#include "store/paths.h"
#include "zip/format.h"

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

// Files and folders written into the working folder but not yet flushed to the disk. They
// are all made durable at once before the result moves into place: the disk then commits
// them together instead of once per file.
class Unsynced {
  public:
    void add(fs::path path) { paths_.push_back(std::move(path)); }
    Status syncAll() {
        TRY(platform::syncPaths(paths_));
        paths_.clear();
        return {};
    }

  private:
    std::vector<fs::path> paths_;
};

Status writeNew(const fs::path& path, std::string_view bytes, Unsynced& unsynced) {
    auto file = TRY(platform::NewFile::createExclusive(path));
    TRY(file.write(bytes));
    TRY(file.close());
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

    Status write(const onenote::NotebookSection& section, const fs::path& folder, const std::string& name) {
        for (const auto& warning : section.warnings) result_.warnings.push_back(name + ": " + warning);
        for (const auto& page : section.pages) TRY(writePage(page, folder, name));
        // Plain new files: the working folder is made durable as a whole before it moves.
        (void)writeNew(folder / store::kOrderFile, store::encodeOrder(order_), unsynced_);
        ImportSection summary{name, order_, {}};
        for (const auto& file : order_)
            if (auto it = subpages_.find(file); it != subpages_.end() && !it->second.empty())
                summary.parents.push_back(file);
        if (!subpages_.empty())
            (void)writeNew(folder / store::kSubpagesFile, store::encodeSubpages(subpages_), unsynced_);
        result_.sections.push_back(std::move(summary));
        return {};
    }

  private:
    Status writePage(const onenote::Page& page, const fs::path& folder, const std::string& section) {
        const std::string file =
            store::uniqueIn(used_, store::cleanName(page.title, "Untitled Page"), pagefile::kExtension);
        auto built = TRY(buildJotwick(page, leftOut_));
        if (!writeNew(folder / store::fromUtf8(file), built.bytes, unsynced_))
            return makeError("could not write " + core::quoted(file));
        ++result_.pages;
        result_.strokes += built.strokes;
        result_.images += built.images;
        result_.files += built.files;  // the attached files kept inside the page file
        order_.push_back(file);
        placeInHierarchy(file, page.level);
        if (!result_.firstFile) {
            result_.firstSection = section;
            result_.firstFile = file;
        }
        const bool printouts = built.printoutShown;
        for (const auto& attachment : page.files) {
            if (!isPdfAttachment(attachment)) continue;  // kept inside the page file
            if (printouts) continue;                     // a printout picture already shows the document
            std::string_view base = attachment.name;
            base.remove_suffix(fileExtension(base).size());
            const std::string pdf = store::uniqueIn(used_, store::cleanName(base, "Attachment"), ".pdf");
            const std::string_view bytes(reinterpret_cast<const char*>(attachment.data.data()),
                                         attachment.data.size());
            if (!writeNew(folder / store::fromUtf8(pdf), bytes, unsynced_))
                return makeError("could not write " + core::quoted(pdf));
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
        auto moved = TRY(platform::renameIfFree(from, parent / store::fromUtf8(name)));
        if (moved) return name;
        auto taken = store::lowerCaseEntries(parent);
        name = store::uniqueIn(taken, folder.base, "");
    }
    return makeError("no free name");
}

void renameSectionInResult(ImportResult& result, const std::string& from, const std::string& to) {
    for (auto& section : result.sections)
        if (section.name == from) section.name = to;
    if (result.firstSection == from) result.firstSection = to;
}

// Writes the sections of one import into a working folder as the reader hands them over,
// then moves the finished notebook (or the new sections) into the store. Page files are
// built and written on a second thread while the reader reads the next section; one section
// waits at most, so the memory held stays that of a few sections.
class NotebookWriter final : public onenote::NotebookSink {
  public:
    NotebookWriter(bool package, std::string_view target) : package_(package), target_(target) {}

    Status begin(const std::string& name) override;
    Status section(onenote::NotebookSection section) override {
        return queue(std::make_shared<const onenote::NotebookSection>(std::move(section)));
    }
    Status queue(std::shared_ptr<const onenote::NotebookSection> section) {
        return writer_->add([this, section = std::move(section)] { return write(*section); });
    }
    // Waits for the writing and puts the result in place; `warnings` are the reader's.
    Result<ImportResult> finish(std::vector<std::string> warnings);

  private:
    Status write(const onenote::NotebookSection& section);

    const bool package_;
    const std::string target_;
    ImportResult result_;
    fs::path root_;
    fs::path notebookFolder_;  // the notebook sections are added to, if any
    FolderName finalName_;
    std::optional<WorkingFolder> guard_;
    std::set<std::string> usedSections_;
    LeftOut leftOut_;
    Unsynced unsynced_;
    std::vector<FolderName> sections_;
    // Last, so that its thread ends before the folders it writes into are removed.
    std::optional<BackgroundWriter> writer_;
};

Status NotebookWriter::begin(const std::string& name) {
    root_ = core::notebooksDir();
    if (std::error_code ec; !fs::create_directories(root_, ec) && ec)
        return makeError("could not create the notebooks folder");

    if (!package_ && !target_.empty()) {
        if (auto path = store::safeNotebookPath(target_); path && fs::is_directory(*path))
            notebookFolder_ = *path;
    }
    result_.added = !notebookFolder_.empty();
    fs::path working;
    if (result_.added) {
        result_.notebook = target_;
        usedSections_ = store::lowerCaseEntries(notebookFolder_);
        working = notebookFolder_ / platform::workingFolderName("onenote");
    } else {
        auto usedNotebooks = store::lowerCaseEntries(root_);
        finalName_.base = store::cleanName(name, "OneNote notebook");
        finalName_.name = store::uniqueIn(usedNotebooks, finalName_.base, "");
        result_.notebook = finalName_.name;
        working = root_ / store::fromUtf8(platform::workingFolderName(finalName_.name));
    }
    guard_.emplace(working);
    guard_->remove();
    if (!platform::makeFolder(working)) return makeError("could not create the notebook folder");
    writer_.emplace(1);
    return {};
}

Status NotebookWriter::write(const onenote::NotebookSection& section) {
    FolderName folder;
    folder.base = store::cleanName(sectionLabel(section), "Section");
    folder.name = store::uniqueIn(usedSections_, folder.base, "");
    const fs::path path = guard_->path() / store::fromUtf8(folder.name);
    if (!platform::makeFolder(path))
        return makeError("could not create section " + core::quoted(folder.name));
    if (auto written = SectionWriter(result_, leftOut_, unsynced_).write(section, path, folder.name);
        !written)
        return written;
    unsynced_.add(path);
    sections_.push_back(std::move(folder));
    return {};
}

Result<ImportResult> NotebookWriter::finish(std::vector<std::string> warnings) {
    if (!writer_) return makeError("no sections could be read from the notebook");
    TRY(writer_->finish());
    result_.warnings.insert(result_.warnings.begin(), std::make_move_iterator(warnings.begin()),
                            std::make_move_iterator(warnings.end()));
    const fs::path& working = guard_->path();
    std::vector<std::string> newSections;
    for (const auto& folder : sections_) newSections.push_back(folder.name);

    if (!result_.added)
        (void)writeNew(working / store::kOrderFile, store::encodeOrder(newSections), unsynced_);
    unsynced_.add(working);
    if (auto synced = unsynced_.syncAll(); !synced)
        return makeError("could not write the notebook: " + synced.error().message);

    if (!result_.added) {
        auto moved = moveIntoPlace(working, root_, finalName_);
        if (!moved) return makeError("could not create the notebook folder");
        guard_->disarm();
        result_.notebook = *moved;
        store::editOrder(root_, store::appendToOrder(*moved));
    } else {
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const std::string& name = sections_[i].name;
            auto moved = moveIntoPlace(working / store::fromUtf8(name), notebookFolder_, sections_[i]);
            if (!moved) return makeError("could not add section " + core::quoted(name));
            renameSectionInResult(result_, name, *moved);
            newSections[i] = *moved;
        }
        guard_->remove();
        guard_->disarm();
        if (store::readOrderFile(notebookFolder_)) {
            for (const auto& name : newSections)
                store::editOrder(notebookFolder_, store::appendToOrder(name));
        } else {
            // No order yet: the sections that were there, by name, then the new ones.
            store::NameList order;
            if (auto listing = store::listFolder(notebookFolder_)) {
                for (std::string& name : listing->folders) {
                    if (!name.starts_with('.') &&
                        std::find(newSections.begin(), newSections.end(), name) == newSections.end())
                        order.push_back(std::move(name));
                }
            }
            order.insert(order.end(), newSections.begin(), newSections.end());
            (void)store::writeOrderFile(notebookFolder_, order);
        }
    }
    for (const auto& [description, count] : leftOut_)
        result_.warnings.push_back(std::to_string(count) + " " + description + " were left out");
    return std::move(result_);
}

}  // namespace

Result<ImportResult> importOneNote(std::string_view fileName, onenote::Span data, std::string_view target) {
    const bool package = startsWith(data, "MSCF") || startsWith(data, zipfile::kMagic);
    NotebookWriter writer(package, target);
    auto warnings = onenote::ImportSections(fileName, data, writer);
    if (!warnings) return makeError(warnings.error().message);
    return writer.finish(std::move(*warnings));
}

Result<ImportResult> importNotebook(const onenote::Notebook& notebook, bool package,
                                    std::string_view target) {
    NotebookWriter writer(package, target);
    TRY(writer.begin(notebook.name));
    for (const auto& section : notebook.sections) {
        // The caller keeps the sections: shared without an owner.
        if (!writer.queue(std::shared_ptr<const onenote::NotebookSection>(std::shared_ptr<void>(), &section)))
            break;
    }
    return writer.finish(notebook.warnings);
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
