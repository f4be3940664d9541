#include "json/scan.h"

#include <boost/json/basic_parser_impl.hpp>
#include <string>

namespace json {
namespace {

namespace bj = boost::json;
using bj::error_code;
using bj::string_view;

// A parser handler that keeps nothing: the parser only checks the syntax.
struct SyntaxOnly {
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t, error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t, error_code&) { return true; }
    bool on_string_part(string_view, std::size_t, error_code&) { return true; }
    bool on_string(string_view, std::size_t, error_code&) { return true; }
    bool on_key_part(string_view, std::size_t, error_code&) { return true; }
    bool on_key(string_view, std::size_t, error_code&) { return true; }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, string_view, error_code&) { return true; }
    bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
    bool on_double(double, string_view, error_code&) { return true; }
    bool on_bool(bool, error_code&) { return true; }
    bool on_null(error_code&) { return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

// Deep nesting is legal JSON; the syntax-only parser keeps its nesting on the heap.
constexpr std::size_t kMaxDepth = 10000;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The JSON grammar allows escapes of unpaired UTF-16 surrogates (browsers write them
// for broken characters), which the parser refuses; each such escape is replaced by
// an ordinary one of the same length before checking.
std::string withoutSurrogateEscapes(std::string_view text) {
    std::string out(text);
    bool inString = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '"') {
            inString = !inString;
        } else if (inString && out[i] == '\\' && i + 1 < out.size()) {
            ++i;
            if (out[i] != 'u' || i + 4 >= out.size()) continue;
            std::string_view hex(out.data() + i + 1, 4);
            bool surrogate = (hex[0] == 'd' || hex[0] == 'D') &&
                             std::string_view("89abcdefABCDEF").find(hex[1]) != std::string_view::npos;
            if (surrogate && isHex(hex[2]) && isHex(hex[3])) out.replace(i + 1, 4, "0041");
        }
    }
    return out;
}

}  // namespace

std::optional<std::size_t> firstJsonValueLength(std::string_view text) {
    std::string checked = withoutSurrogateEscapes(text);
    bj::parse_options options;
    options.max_depth = kMaxDepth;
    bj::basic_parser<SyntaxOnly> parser(options);
    error_code ec;
    std::size_t used = parser.write_some(false, checked.data(), checked.size(), ec);
    if (ec && ec != bj::error::extra_data) return std::nullopt;
    if (!parser.done()) return std::nullopt;
    return used;
}

bool isValidJson(std::string_view text) {
    std::optional<std::size_t> length = firstJsonValueLength(text);
    if (!length) return false;
    return text.substr(*length).find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace json
