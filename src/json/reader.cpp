/*
 * Reads JSON with Boost.JSON and hands it on as standard library types, by two routes.
 * ObjectReader::parse keeps an object whose members the get overloads look up through find;
 * parseStringList and parseStringListMap turn a whole text into lists. In the get overloads a
 * missing or null key returns true and leaves out as it was, so the caller's value serves as the
 * default, while false means a value of the wrong kind.
 */
#include "json/reader.h"

#include <boost/json.hpp>

#include "base/text.h"

namespace json {

// Defined here so that the Boost type stays out of the class definition. An Impl is filled before
// a reader takes it and not changed afterwards, so copies of a reader can share one.
struct ObjectReader::Impl {
    boost::json::object object;
};

namespace {

// The value for key: an exact match wins, else the first key equal without regard to
// case. Null counts as absent.
const boost::json::value* find(const boost::json::object& object, std::string_view key) {
    // A null under the exact key ends the search: for {"Name": "a", "name": null} the key "name"
    // is absent, though "Name" would match without regard to case.
    if (auto* exact = object.if_contains(key)) return exact->is_null() ? nullptr : exact;
    for (const auto& entry : object) {
        if (base::equalFold(entry.key(), key)) return entry.value().is_null() ? nullptr : &entry.value();
    }
    return nullptr;
}

}  // namespace

// Starts with an empty object, so the getters work on a reader that has parsed nothing.
ObjectReader::ObjectReader() : impl_(std::make_shared<Impl>()) {}
ObjectReader::~ObjectReader() = default;
ObjectReader::ObjectReader(const ObjectReader&) = default;
ObjectReader& ObjectReader::operator=(const ObjectReader&) = default;

Result<ObjectReader> ObjectReader::parse(std::string_view body) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(body, ec);
    if (ec) return makeError("invalid JSON: " + ec.message());
    ObjectReader reader;
    // A body of null reads as an object without members, so the getters leave their defaults in
    // place.
    if (value.is_null()) return reader;
    if (!value.is_object()) return makeError("invalid JSON: not an object");
    auto impl = std::make_shared<Impl>();
    // Moved out of the parsed value, so the object tree is not copied.
    impl->object = std::move(value.as_object());
    reader.impl_ = std::move(impl);
    return reader;
}

bool ObjectReader::get(std::string_view key, std::string& out) const {
    const auto* v = find(impl_->object, key);
    if (!v) return true;
    if (!v->is_string()) return false;
    out.assign(v->get_string().data(), v->get_string().size());
    return true;
}

bool ObjectReader::get(std::string_view key, bool& out) const {
    const auto* v = find(impl_->object, key);
    if (!v) return true;
    if (!v->is_bool()) return false;
    out = v->get_bool();
    return true;
}

bool ObjectReader::get(std::string_view key, std::int64_t& out) const {
    const auto* v = find(impl_->object, key);
    if (!v) return true;
    if (v->is_int64()) return out = v->get_int64(), true;
    // Without the bound, 9223372036854775808 would turn into a negative number.
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return out = static_cast<std::int64_t>(v->get_uint64()), true;
    if (v->is_double()) {
        const double d = v->get_double();
        // A number with a fraction is refused, not rounded: 3.0 gives 3, while 2.5 gives false.
        if (d != static_cast<double>(static_cast<std::int64_t>(d))) return false;
        return out = static_cast<std::int64_t>(d), true;
    }
    return false;
}

bool ObjectReader::get(std::string_view key, double& out) const {
    const auto* v = find(impl_->object, key);
    if (!v) return true;
    if (!v->is_number()) return false;
    // Integers are accepted too, so 42 gives 42.0; beyond 2^53 they may lose their last digits.
    out = v->to_number<double>();
    return true;
}

bool ObjectReader::get(std::string_view key, std::vector<std::string>& out) const {
    const auto* v = find(impl_->object, key);
    if (!v) return true;
    if (!v->is_array()) return false;
    // Collected aside, so that a wrong item halfway through leaves out unchanged.
    std::vector<std::string> list;
    for (const auto& item : v->get_array()) {
        if (item.is_null()) {
            // A null item keeps its place as an empty string. toStringList, in contrast, refuses a
            // list with a null in it.
            list.emplace_back();
            continue;
        }
        if (!item.is_string()) return false;
        list.emplace_back(item.get_string().data(), item.get_string().size());
    }
    out = std::move(list);
    return true;
}

bool ObjectReader::get(std::string_view key, ObjectReader& out) const {
    const auto* v = find(impl_->object, key);
    if (!v) return true;
    if (!v->is_object()) return false;
    auto impl = std::make_shared<Impl>();
    // The nested object is copied, so the inner reader stays valid without the outer one. It gets
    // a new Impl because copies of out may still share the old one.
    impl->object = v->get_object();
    out.impl_ = std::move(impl);
    return true;
}

// Lists keys as they are spelled in the text, including those whose value is null, which get
// treats as absent.
std::vector<std::string> ObjectReader::keys() const {
    std::vector<std::string> result;
    for (const auto& entry : impl_->object) result.emplace_back(entry.key());
    return result;
}

namespace {

std::optional<boost::json::value> parseValue(std::string_view text) {
    boost::json::error_code ec;
    boost::json::value value = boost::json::parse(boost::json::string_view(text.data(), text.size()), ec);
    if (ec) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> toStringList(const boost::json::value& value) {
    // Null stands for an empty list; an item that is not a string fails the whole list.
    if (value.is_null()) return std::vector<std::string>{};
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    for (const boost::json::value& item : value.get_array()) {
        if (!item.is_string()) return std::nullopt;
        list.emplace_back(item.get_string());
    }
    return list;
}

}  // namespace

namespace {

// The common form of a list of names read without the general parser: an array of strings
// of printable ASCII without escapes, or null. Gives nullopt whenever the text is anything
// else, valid or not, so that the general parser decides.
std::optional<std::vector<std::string>> plainStringList(std::string_view text) {
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    skipSpace();
    std::vector<std::string> list;
    // substr stops at the end of the text, so this also holds for shorter input. Something like
    // "nullx" passes here and is turned away by the end test below.
    if (text.substr(i, 4) == "null") {
        i += 4;
    } else {
        if (i == text.size() || text[i] != '[') return std::nullopt;
        ++i;
        skipSpace();
        if (i < text.size() && text[i] == ']') {
            ++i;
        } else {
            for (;;) {
                // Also reached after a comma, so ["a",] ends here and is left to the general
                // parser to judge.
                if (i == text.size() || text[i] != '"') return std::nullopt;
                const std::size_t start = ++i;
                while (i < text.size() && text[i] != '"') {
                    const auto c = static_cast<unsigned char>(text[i]);
                    // Escapes need decoding and bytes from 0x80 up need a UTF-8 check, which the
                    // general parser does.
                    if (c == '\\' || c < 0x20 || c >= 0x80) return std::nullopt;
                    ++i;
                }
                if (i == text.size()) return std::nullopt;
                // The text between the quotes can be copied as it stands, since nothing in it
                // needs decoding.
                list.emplace_back(text.substr(start, i - start));
                ++i;
                skipSpace();
                if (i < text.size() && text[i] == ',') {
                    ++i;
                    skipSpace();
                    continue;
                }
                if (i < text.size() && text[i] == ']') {
                    ++i;
                    break;
                }
                return std::nullopt;
            }
        }
    }
    skipSpace();
    // Anything after the list but white space makes the text invalid as a whole.
    if (i != text.size()) return std::nullopt;
    return list;
}

}  // namespace

std::optional<std::vector<std::string>> parseStringList(std::string_view text) {
    // Nullopt here means only that the quick route doesn't apply, so the text is parsed again from
    // its start.
    if (auto plain = plainStringList(text)) return plain;
    std::optional<boost::json::value> value = parseValue(text);
    if (!value) return std::nullopt;
    return toStringList(*value);
}

std::optional<std::map<std::string, std::vector<std::string>>> parseStringListMap(std::string_view text) {
    std::optional<boost::json::value> value = parseValue(text);
    if (!value) return std::nullopt;
    std::map<std::string, std::vector<std::string>> out;
    // As with the lists, null gives an empty result, not a failure.
    if (value->is_null()) return out;
    if (!value->is_object()) return std::nullopt;
    for (const auto& [key, item] : value->get_object()) {
        std::optional<std::vector<std::string>> list = toStringList(item);
        // One bad value fails the whole map, so the caller never gets a part of it. {"a": ["x"],
        // "b": null} is fine and gives "b" an empty list.
        if (!list) return std::nullopt;
        out[std::string(key)] = std::move(*list);
    }
    return out;
}

}  // namespace json
