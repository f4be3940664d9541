#include "store/order.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "core/log.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/files.h"
#include "store/atomic.h"
#include "store/folders.h"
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
    return writeFileAtomic(folder / kOrderFile, encodeOrder(names));
}

Status writeSubpagesFile(const std::filesystem::path& folder, const SubpageMap& subpages) {
    return writeFileAtomic(folder / kSubpagesFile, encodeSubpages(subpages));
}

NameList readOrder(const std::filesystem::path& folder, const NameList& names) {
    std::optional<NameList> order = readOrderFile(folder);
    if (!order) return names;
    std::set<std::string_view> remaining(names.begin(), names.end());
    NameList result;
    for (const std::string& name : *order) {
        // Each name once, even when the file repeats it.
        if (remaining.erase(name) > 0) result.push_back(name);
    }
    std::set<std::string_view> ordered(order->begin(), order->end());
    for (const std::string& name : names) {
        if (!ordered.contains(name)) result.push_back(name);
    }
    return result;
}

void editOrder(const std::filesystem::path& folder, const OrderEdit& edit) {
    std::optional<NameList> order = readOrderFile(folder);
    if (!order) return;
    logUpdateFailure(folder / kOrderFile, writeOrderFile(folder, edit(std::move(*order))));
}

void editSubpages(const std::filesystem::path& folder, const SubpagesEdit& edit) {
    std::optional<SubpageMap> subpages = readSubpagesFile(folder);
    if (!subpages) return;
    edit(*subpages);
    logUpdateFailure(folder / kSubpagesFile, writeSubpagesFile(folder, *subpages));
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
