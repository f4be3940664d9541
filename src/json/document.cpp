#include "json/document.h"

#include <array>
#include <boost/json.hpp>

#include "json/writer.h"

namespace json {
namespace {

// Most documents fit this block: their values come from it rather than from an allocation
// each, and it is let go at once with the document. One per thread, lent to one document
// at a time; a document made while another holds it allocates as usual.
constexpr std::size_t kBlock = 64 * 1024;
thread_local std::array<unsigned char, kBlock> block;
thread_local bool blockLent = false;

// The thread's block while a document holds it.
struct BlockLease {
    BlockLease() : held(!blockLent) { blockLent = blockLent || held; }
    ~BlockLease() {
        if (held) blockLent = false;
    }
    BlockLease(const BlockLease&) = delete;
    BlockLease& operator=(const BlockLease&) = delete;
    const bool held;
};

}  // namespace

struct Document::Impl {
    // Declared in this order so that the value goes first, then its memory, then the lease.
    BlockLease lease;
    boost::json::monotonic_resource memory = lease.held
                                                 ? boost::json::monotonic_resource(block.data(), block.size())
                                                 : boost::json::monotonic_resource();
    // Made with the memory it is parsed into, so that the parsed value moves in.
    boost::json::value root = boost::json::value(boost::json::storage_ptr(&memory));
};

Result<Document> Document::parse(std::string_view text) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    impl->root = boost::json::parse(text, ec, &impl->memory);
    if (ec) return makeError("invalid JSON: " + ec.message());
    return Document(std::move(impl));
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Value Document::root() const {
    return Value(&impl_->root);
}

bool Value::isNull() const {
    return value_->is_null();
}

bool Value::isArray() const {
    return value_->is_array();
}

bool Value::isObject() const {
    return value_->is_object();
}

std::optional<std::string_view> Value::string() const {
    if (const boost::json::string* s = value_->if_string()) return std::string_view(s->data(), s->size());
    return std::nullopt;
}

std::optional<double> Value::number() const {
    if (const double* d = value_->if_double()) return *d;
    if (const std::int64_t* i = value_->if_int64()) return static_cast<double>(*i);
    if (const std::uint64_t* u = value_->if_uint64()) return static_cast<double>(*u);
    return std::nullopt;
}

std::optional<bool> Value::boolean() const {
    if (const bool* b = value_->if_bool()) return *b;
    return std::nullopt;
}

std::size_t Value::size() const {
    const boost::json::array* array = value_->if_array();
    return array ? array->size() : 0;
}

Value Value::operator[](std::size_t index) const {
    return Value(&value_->get_array()[index]);
}

std::optional<Value> Value::find(std::string_view key) const {
    const boost::json::object* object = value_->if_object();
    if (!object) return std::nullopt;
    if (const boost::json::value* member = object->if_contains(key)) return Value(member);
    return std::nullopt;
}

std::vector<std::pair<std::string_view, Value>> Value::members() const {
    std::vector<std::pair<std::string_view, Value>> out;
    if (const boost::json::object* object = value_->if_object()) {
        out.reserve(object->size());
        for (const auto& member : *object)
            out.emplace_back(std::string_view(member.key()), Value(&member.value()));
    }
    return out;
}

void write(Writer& out, Value value) {
    const boost::json::value& v = *value.value_;
    switch (v.kind()) {
        case boost::json::kind::null:
            out.null();
            break;
        case boost::json::kind::bool_:
            out.value(v.get_bool());
            break;
        case boost::json::kind::int64:
            out.value(v.get_int64());
            break;
        case boost::json::kind::uint64:
            out.value(v.get_uint64());
            break;
        case boost::json::kind::double_:
            out.value(v.get_double());
            break;
        case boost::json::kind::string:
            out.value(std::string_view(v.get_string()));
            break;
        case boost::json::kind::array:
            out.beginArray();
            for (const boost::json::value& item : v.get_array()) write(out, Value(&item));
            out.endArray();
            break;
        case boost::json::kind::object:
            out.beginObject();
            for (const auto& member : v.get_object()) {
                out.key(std::string_view(member.key()));
                write(out, Value(&member.value()));
            }
            out.endObject();
            break;
    }
}

}  // namespace json
