#include "sync/conflict_names.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "pagefile/format.h"

namespace filesync {
namespace {

using std::string_view;

bool allDigits(string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isUpperOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isComputerNameCharacter(char c) {
    return isUpperOrDigit(c) || (c >= 'a' && c <= 'z') || c == '-';
}

// "YYYY-MM-DD"
bool isDate(string_view text) {
    return text.size() == 10 && allDigits(text.substr(0, 4)) && text[4] == '-' &&
           allDigits(text.substr(5, 2)) && text[7] == '-' && allDigits(text.substr(8, 2));
}

// `text` starting with `head` and followed by nothing or by " (N)", the number an engine
// adds when the name is taken already.
bool isNumberedForm(string_view text, string_view head) {
    if (!text.starts_with(head)) return false;
    text.remove_prefix(head.size());
    return text.empty() ||
           (text.starts_with(" (") && text.ends_with(")") && allDigits(text.substr(2, text.size() - 3)));
}

// A name split into the part an engine marks and the extension after it; the whole name
// is also tried without an extension (".order", names whose marker holds a dot).
struct Split {
    string_view body, ext;
};

std::vector<Split> splits(string_view name) {
    std::vector<Split> out{{name, {}}};
    const std::size_t dot = name.rfind('.');
    if (dot != string_view::npos && dot > 0) out.push_back({name.substr(0, dot), name.substr(dot)});
    return out;
}

struct Candidate {
    std::string original;
    Engine engine;
    bool selfEvident;  // the name says it is a copy; otherwise the original must be beside it
};

// NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.ext: the marker goes before the extension.
std::optional<Candidate> syncthingForm(string_view name) {
    constexpr string_view marker = ".sync-conflict-";
    const std::size_t at = name.rfind(marker);
    if (at == string_view::npos) return std::nullopt;
    string_view rest = name.substr(at + marker.size());
    if (rest.size() < 17 || !allDigits(rest.substr(0, 8)) || rest[8] != '-' ||
        !allDigits(rest.substr(9, 6)) || rest[15] != '-')
        return std::nullopt;
    rest.remove_prefix(16);
    const std::size_t idEnd = std::min(rest.find('.'), rest.size());
    if (idEnd == 0 || !std::all_of(rest.begin(), rest.begin() + idEnd, isUpperOrDigit)) return std::nullopt;
    std::string original = std::string(name.substr(0, at)) + std::string(rest.substr(idEnd));
    if (original.empty()) return std::nullopt;
    return Candidate{std::move(original), Engine::syncthing, true};
}

// What the words in the parentheses of "NAME (words).ext" say.
std::optional<Candidate> parenthesisedWords(string_view words) {
    constexpr string_view dropbox = "'s conflicted copy ";
    if (const std::size_t at = words.find(dropbox); at != string_view::npos && at > 0) {
        const string_view date = words.substr(at + dropbox.size());
        if (isDate(date.substr(0, 10)) && isNumberedForm(date, date.substr(0, 10)))
            return Candidate{{}, Engine::dropbox, true};
    }
    if (isNumberedForm(words, "Case Conflict") || isNumberedForm(words, "Unicode Encoding Conflict"))
        return Candidate{{}, Engine::dropbox, true};
    constexpr string_view nextcloud = "conflicted copy ";
    if (words.size() == nextcloud.size() + 17 && words.starts_with(nextcloud)) {
        const string_view stamp = words.substr(nextcloud.size());
        if (isDate(stamp.substr(0, 10)) && stamp[10] == ' ' && allDigits(stamp.substr(11)))
            return Candidate{{}, Engine::nextcloud, true};
    }
    if (words.size() <= 3 && allDigits(words) && words != "0")
        return Candidate{{}, Engine::googleDrive, false};
    return std::nullopt;
}

// Every reading of `name` as a copy, the likeliest first: among the parenthesised forms,
// the last parentheses before the extension.
std::vector<Candidate> candidates(string_view name) {
    std::vector<Candidate> out;
    if (auto found = syncthingForm(name)) out.push_back(std::move(*found));
    for (const auto& [body, ext] : splits(name)) {
        if (body.ends_with(')')) {
            for (std::size_t open = body.rfind(" ("); open != string_view::npos && open > 0;
                 open = body.rfind(" (", open - 1)) {
                std::optional<Candidate> found =
                    parenthesisedWords(body.substr(open + 2, body.size() - open - 3));
                if (!found) continue;
                found->original = std::string(body.substr(0, open)) + std::string(ext);
                out.push_back(std::move(*found));
            }
        }
        // NAME 2.ext
        if (const std::size_t space = body.rfind(' '); space != string_view::npos && space > 0) {
            const string_view number = body.substr(space + 1);
            if (number.size() <= 3 && allDigits(number) && number != "0" && number != "1")
                out.push_back({std::string(body.substr(0, space)) + std::string(ext), Engine::icloud, false});
        }
        // NAME-COMPUTER.ext: a computer's name has up to 15 letters, digits and hyphens, and
        // (unlike most words after a hyphen in a title, "To-do") a capital or a digit.
        for (std::size_t dash = body.rfind('-'); dash != string_view::npos && dash > 0;
             dash = body.rfind('-', dash - 1)) {
            const string_view computer = body.substr(dash + 1);
            if (computer.empty() || computer.size() > 15) break;
            if (std::all_of(computer.begin(), computer.end(), isComputerNameCharacter) &&
                std::any_of(computer.begin(), computer.end(), isUpperOrDigit))
                out.push_back(
                    {std::string(body.substr(0, dash)) + std::string(ext), Engine::onedrive, false});
        }
    }
    return out;
}

}  // namespace

FileKind fileKindOf(string_view name) {
    if (name.starts_with('.')) return FileKind::folderFile;
    const std::string lower = base::lowerAscii(name);
    if (string_view(lower).ends_with(pagefile::kExtension)) return FileKind::page;
    if (string_view(lower).ends_with(".pdf")) return FileKind::pdf;
    return FileKind::other;
}

std::optional<ConflictCopy> conflictCopyOf(const FolderFile& file, std::span<const FolderFile> folder) {
    const auto beside = [&](const std::string& name) -> const FolderFile* {
        for (const FolderFile& other : folder)
            if (other.name == name && other.name != file.name) return &other;
        return nullptr;
    };
    const auto sameTime = [&](const FolderFile& other) {
        const auto apart =
            file.modified > other.modified ? file.modified - other.modified : other.modified - file.modified;
        return apart <= kSameTimeWindow;
    };
    // A copy whose original is beside it wins over one whose original is not: a name may
    // read as a copy in more than one way ("Notes (draft) (1).jotwick").
    std::optional<Candidate> chosen;
    for (Candidate& candidate : candidates(file.name)) {
        if (candidate.original == file.name) continue;
        const FolderFile* original = beside(candidate.original);
        if (original && (candidate.selfEvident || sameTime(*original))) {
            chosen = std::move(candidate);
            break;
        }
        if (candidate.selfEvident && !chosen) chosen = std::move(candidate);
    }
    if (!chosen) return std::nullopt;
    const FileKind kind = fileKindOf(chosen->original);
    return ConflictCopy{std::move(chosen->original), chosen->engine, kind};
}

std::string_view engineName(Engine engine) {
    switch (engine) {
        case Engine::syncthing:
            return "Syncthing";
        case Engine::dropbox:
            return "Dropbox";
        case Engine::nextcloud:
            return "Nextcloud";
        case Engine::onedrive:
            return "OneDrive";
        case Engine::googleDrive:
            return "Google Drive";
        case Engine::icloud:
            return "iCloud";
    }
    return "a sync engine";
}

}  // namespace filesync
