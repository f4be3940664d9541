/*
 * Keeps header lines as finished text in one buffer, with an index of offsets beside it. Erasing
 * or resetting a field only marks its index entry dead; the bytes stay, so the other offsets
 * remain right, and lookup and output skip dead entries.
 */
#include "http/header_fields.h"

#include "base/text.h"

namespace http {

namespace {
// Room for the usual answer at once: a dozen fields of some 40 bytes.
constexpr std::size_t kUsualBytes = 512;
constexpr std::size_t kUsualFields = 16;
}  // namespace

void HeaderFields::set(std::string_view name, std::string_view value) {
    erase(name);
    // Entries are never removed from the index, so this holds for the first field only.
    if (index_.empty()) {
        lines_.reserve(kUsualBytes);
        index_.reserve(kUsualFields);
    }
    index_.push_back(Line{static_cast<std::uint32_t>(lines_.size()), static_cast<std::uint32_t>(name.size()),
                          static_cast<std::uint32_t>(value.size()), true});
    lines_.append(name).append(": ").append(value).append("\r\n");
}

void HeaderFields::erase(std::string_view name) {
    for (Line& line : index_) {
        if (line.live && base::equalFold(this->name(line), name)) line.live = false;
    }
}

std::optional<std::string_view> HeaderFields::find(std::string_view name) const {
    for (const Line& line : index_) {
        if (line.live && base::equalFold(this->name(line), name)) return value(line);
    }
    return std::nullopt;
}

std::string HeaderFields::text(int status, std::string_view reason) const {
    std::string out;
    out.reserve(lines_.size() + reason.size() + 20);
    out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason).append("\r\n");
    for (const Line& line : index_) {
        // The 4 counts ": " and the line end: "Age: 5" takes 3 + 1 + 4 = 8 bytes.
        if (line.live) out.append(lines_, line.at, line.nameSize + line.valueSize + 4);
    }
    out.append("\r\n");
    return out;
}

}  // namespace http
