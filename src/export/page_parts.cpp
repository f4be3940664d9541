#include "export/page_parts.h"

#include <set>

#include "base/text.h"
#include "store/names.h"

namespace notebook_export {
namespace {

// The extension a picture is written with; pictures of other types keep none that a
// program would open by itself.
std::string_view pictureExtension(std::string_view mime) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {{"image/png", ".png"},
                                                                               {"image/jpeg", ".jpg"},
                                                                               {"image/gif", ".gif"},
                                                                               {"image/bmp", ".bmp"},
                                                                               {"image/webp", ".webp"}};
    for (const auto& [type, ext] : kTypes)
        if (type == mime) return ext;
    return ".bin";
}

// The name split before its extension ("notes.txt" -> "notes", ".txt").
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

PageAssets pageAssets(const pagefile::Page& page, std::string_view title) {
    PageAssets assets{store::cleanName(std::string(title) + " files", "files"), {}};
    std::set<std::string> taken;
    int pictures = 0;
    for (const pagefile::Element& element : page.elements) {
        std::string name;
        if (const auto* picture = std::get_if<pagefile::Picture>(&element)) {
            name = store::uniqueIn(taken, "picture-" + std::to_string(++pictures),
                                   pictureExtension(picture->mime));
        } else if (const auto* file = std::get_if<pagefile::Attachment>(&element)) {
            const std::string clean = store::cleanName(file->name, "attachment");
            const auto [base, ext] = splitExtension(clean);
            name = store::uniqueIn(taken, base, ext);
        }
        assets.names.push_back(std::move(name));
    }
    return assets;
}

std::string_view assetBytes(const pagefile::Element& element) {
    if (const auto* picture = std::get_if<pagefile::Picture>(&element)) return picture->bytes;
    if (const auto* file = std::get_if<pagefile::Attachment>(&element)) return file->bytes;
    return {};
}

std::string assetLink(std::string_view folder, std::string_view name) {
    return percentEncoded(folder) + "/" + percentEncoded(name);
}

std::optional<std::string> safeHref(std::string_view href) {
    const std::string_view target = base::trimSpace(href);
    const std::string lower = base::lowerAscii(target.substr(0, 8));
    for (std::string_view scheme : {"http:", "https:", "mailto:"})
        if (lower.starts_with(scheme) && target.size() > scheme.size()) return std::string(target);
    return std::nullopt;
}

bool isColor(std::string_view color) {
    if ((color.size() != 4 && color.size() != 7) || color[0] != '#') return false;
    for (char c : color.substr(1))
        if (base::hexValue(c) < 0) return false;
    return true;
}

std::string tagLabel(const pagefile::Tag& tag) {
    if (!tag.label.empty() && tag.type != pagefile::TagType::todo) return tag.label;
    switch (tag.type) {
        case pagefile::TagType::important:
            return "Important";
        case pagefile::TagType::question:
            return "Question";
        case pagefile::TagType::other:
            return "Tag";
        default:
            return {};
    }
}

std::string inkNote(int strokes) {
    if (strokes <= 0) return {};
    const std::string what = strokes == 1 ? "1 ink stroke" : std::to_string(strokes) + " ink strokes";
    return "This page also holds " + what + ", which the export leaves out.";
}

std::vector<pagefile::Run> joinedRuns(const pagefile::Paragraph& paragraph) {
    std::vector<pagefile::Run> runs;
    for (const pagefile::Run& run : paragraph.runs) {
        if (run.text.empty()) continue;
        if (!runs.empty() && runs.back().sameFormat(run))
            runs.back().text += run.text;
        else
            runs.push_back(run);
    }
    return runs;
}

}  // namespace notebook_export
