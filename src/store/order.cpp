#include "store/order.h"

#include <algorithm>
#include <iterator>

#include "core/log.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "store/folder_entries.h"
#include "store/paths.h"

namespace store {
namespace {

void logUpdateFailure(const std::filesystem::path& file, const Status& status) {
    if (!status) core::logf("could not update {}: {}", toUtf8(file), status.error().message);
}

}  // namespace

std::optional<NameList> parseOrder(std::string_view text) {
    return json::parseStringList(text);
}

std::string encodeOrder(const NameList& names) {
    json::Writer out;
    if (names.empty()) return std::move(out.null()).str();
    out.beginArray();
    for (const std::string& name : names) out.value(name);
    return std::move(out.endArray()).str();
}

std::optional<SubpageMap> parseSubpages(std::string_view text) {
    return json::parseStringListMap(text);
}

std::string encodeSubpages(const SubpageMap& subpages) {
    return json::Writer().writeMap(subpages).str();
}

std::optional<NameList> readOrderFile(const std::filesystem::path& folder) {
    Result<std::string> text = platform::readWholeFile(folder / kOrderFile, platform::FinalLink::refuse);
    return text ? parseOrder(*text) : std::nullopt;
}

std::optional<SubpageMap> readSubpagesFile(const std::filesystem::path& folder) {
    Result<std::string> text = platform::readWholeFile(folder / kSubpagesFile, platform::FinalLink::refuse);
    return text ? parseSubpages(*text) : std::nullopt;
}

Status writeOrderFile(const std::filesystem::path& folder, const NameList& names) {
    return platform::writeFileIfChanged(folder / kOrderFile, encodeOrder(names));
}

Status writeSubpagesFile(const std::filesystem::path& folder, const SubpageMap& subpages) {
    return platform::writeFileIfChanged(folder / kSubpagesFile, encodeSubpages(subpages));
}

NameList applyOrder(NameList names, const NameList& order) {
    // The names by their hashes, so that each name of the order is found without sorting
    // the names first; only the names the order leaves out are sorted.
    const std::hash<std::string_view> hash;
    std::vector<std::pair<std::size_t, std::size_t>> byHash;  // (hash, position)
    byHash.reserve(names.size());
    for (std::size_t at = 0; at < names.size(); ++at) byHash.emplace_back(hash(names[at]), at);
    std::sort(byHash.begin(), byHash.end());

    std::vector<bool> placed(names.size());
    std::vector<std::size_t> positions;
    positions.reserve(names.size());
    for (const std::string& name : order) {
        const std::size_t key = hash(name);
        auto candidate = std::lower_bound(byHash.begin(), byHash.end(), std::pair(key, std::size_t{0}));
        for (; candidate != byHash.end() && candidate->first == key; ++candidate) {
            const std::size_t at = candidate->second;
            if (names[at] != name) continue;
            if (!placed[at]) positions.push_back(at);  // each name once, even when repeated
            placed[at] = true;
            break;
        }
    }
    const auto ordered = static_cast<std::ptrdiff_t>(positions.size());
    for (std::size_t at = 0; at < names.size(); ++at) {
        if (!placed[at]) positions.push_back(at);
    }
    std::sort(positions.begin() + ordered, positions.end(),
              [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });

    NameList result;
    result.reserve(names.size());
    for (std::size_t at : positions) result.push_back(std::move(names[at]));
    return result;
}

NameList readOrder(const std::filesystem::path& folder, const NameList& names) {
    std::optional<NameList> order = readOrderFile(folder);
    return applyOrder(names, order ? *order : NameList{});
}

void editOrder(const std::filesystem::path& folder, const OrderEdit& edit) {
    std::optional<NameList> order = readOrderFile(folder);
    if (!order) return;
    NameList edited = edit(*order);
    // An edit that changes nothing leaves the file as it was written, whatever its spacing.
    if (edited != *order) logUpdateFailure(folder / kOrderFile, writeOrderFile(folder, edited));
}

void editSubpages(const std::filesystem::path& folder, const SubpagesEdit& edit) {
    std::optional<SubpageMap> subpages = readSubpagesFile(folder);
    if (!subpages) return;
    SubpageMap edited = *subpages;
    edit(edited);
    if (edited != *subpages) logUpdateFailure(folder / kSubpagesFile, writeSubpagesFile(folder, edited));
}

OrderEdit removeFromOrder(std::string name) {
    return [name = std::move(name)](NameList names) {
        std::erase(names, name);
        return names;
    };
}

OrderEdit renameInOrder(std::string oldName, std::string newName) {
    return [oldName = std::move(oldName), newName = std::move(newName)](NameList names) {
        std::replace(names.begin(), names.end(), oldName, newName);
        return names;
    };
}

OrderEdit appendToOrder(std::string name) {
    return [name = std::move(name)](NameList names) {
        names.push_back(name);
        return names;
    };
}

OrderEdit insertIntoOrder(std::string name, std::size_t position) {
    return [name = std::move(name), position](NameList names) {
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(std::min(position, names.size())), name);
        return names;
    };
}

void removeSubpage(SubpageMap& subpages, std::string_view name) {
    for (auto it = subpages.begin(); it != subpages.end();) {
        NameList& children = it->second;
        bool removed = std::erase(children, name) > 0;
        it = removed && children.empty() ? subpages.erase(it) : std::next(it);
    }
}

void renameSubpage(SubpageMap& subpages, const std::string& oldName, const std::string& newName) {
    if (oldName == newName) return;
    if (auto it = subpages.find(oldName); it != subpages.end()) {
        NameList children = std::move(it->second);
        subpages.erase(it);
        subpages[newName] = std::move(children);
    }
    for (auto& [parent, children] : subpages)
        std::replace(children.begin(), children.end(), oldName, newName);
}

}  // namespace store
