// The two small JSON files that hold the user's arrangement of a folder: ".order" (the
// display order of its entries) and ".subpages" (a section's page hierarchy).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace store {

using NameList = std::vector<std::string>;
// Parent page file name -> the file names of its direct subpages, in display order.
using SubpageMap = std::map<std::string, NameList>;
using OrderEdit = std::function<NameList(NameList)>;
using SubpagesEdit = std::function<void(SubpageMap&)>;

inline constexpr std::string_view kOrderFile = ".order";
inline constexpr std::string_view kSubpagesFile = ".subpages";

// ".order" text: a JSON array of strings, or null for an empty list.
std::optional<NameList> parseOrder(std::string_view text);
// Compact JSON; an empty list is written as null.
std::string encodeOrder(const NameList& names);
// ".subpages" text: a JSON object whose values are arrays of strings.
std::optional<SubpageMap> parseSubpages(std::string_view text);
// Compact JSON, keys in ascending byte order.
std::string encodeSubpages(const SubpageMap& subpages);

// The folder's file, or nothing when it cannot be read or parsed.
std::optional<NameList> readOrderFile(const std::filesystem::path& folder);
std::optional<SubpageMap> readSubpagesFile(const std::filesystem::path& folder);
// Replaces the folder's file with the given content (atomic write), unless it holds that
// content already.
Status writeOrderFile(const std::filesystem::path& folder, const NameList& names);
Status writeSubpagesFile(const std::filesystem::path& folder, const SubpageMap& subpages);

// `names` (a folder's entries, each once, in any order) in display order: the entries of
// `order` (a ".order" list) that are among the names, then the names it does not mention
// in ascending byte order.
NameList applyOrder(NameList names, const NameList& order);
// The same with the folder's ".order"; `names` as they are when it has none.
NameList readOrder(const std::filesystem::path& folder, const NameList& names);

// Rewrites the folder's existing ".order" through `edit`. Without a readable, valid
// file, or when the edit changes nothing, nothing is written (no file is created); a
// failed write is logged.
void editOrder(const std::filesystem::path& folder, const OrderEdit& edit);
// The same for ".subpages"; `edit` changes the map in place.
void editSubpages(const std::filesystem::path& folder, const SubpagesEdit& edit);

// Edits for editOrder. Names are compared byte for byte.
OrderEdit removeFromOrder(std::string name);
OrderEdit renameInOrder(std::string oldName, std::string newName);
OrderEdit appendToOrder(std::string name);
// Puts `name` at index `position`, or last when the list is shorter.
OrderEdit insertIntoOrder(std::string name, std::size_t position);

// Edits of a subpage map: removes `name` from every list, then every key whose list
// became empty.
void removeSubpage(SubpageMap& subpages, std::string_view name);
// Renames `oldName` wherever it stands: as a key (its list moves to the new key) and
// in every list.
void renameSubpage(SubpageMap& subpages, const std::string& oldName, const std::string& newName);

}  // namespace store
