#include "onenote/props.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace onenote {

namespace {

// One reference stream into out: a header whose low 24 bits count the 32-bit entries that
// follow.
std::uint32_t readStream(Reader& r, std::pmr::vector<CompactID>& out) {
    const std::uint32_t header = r.u32();
    std::uint32_t count = header & 0xFFFFFF;
    if (!r.ok()) return header;
    if (r.remaining() / 4 < count) {
        r.fail(errEndOfData);
        r.seek(r.data().size());
        return header;
    }
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(CompactID::fromWord(r.u32()));
    return header;
}

// Decodes one value of type t from r; false when the type is unknown or the set must end.
bool readValue(Reader& r, std::uint32_t t, std::uint32_t id, int depth, PropValue& v, Memory* memory) {
    v.type = t;
    switch (t) {
        case ptNoData:
        case ptObjectID:
        case ptSpaceID:
        case ptContextID:
            return true;
        case ptBool:
            v.boolean = (id >> 31) != 0;
            return true;
        case ptOneByte:
            v.u = r.u8();
            return true;
        case ptTwoBytes:
            v.u = r.u16();
            return true;
        case ptFourBytes:
            v.u = r.u32();
            return true;
        case ptEightBytes:
            v.u = r.u64();
            return true;
        case ptBytes: {
            std::uint32_t n = r.u32();
            if (r.ok() && r.remaining() < n) {
                r.fail(errEndOfData);
                r.seek(r.data().size());
                return true;
            }
            v.bytes = r.bytes(n);
            return true;
        }
        case ptObjectIDs:
        case ptSpaceIDs:
        case ptContextIDs:
            v.count = r.u32();
            return true;
        case ptPropValues: {
            std::uint32_t count = r.u32();
            r.u32();                    // the elements' property ID
            if (!r.ok()) return false;  // the count may have been read, but nothing follows it
            if (count > r.remaining()) {
                r.fail(errEndOfData);
                r.seek(r.data().size());
                return false;
            }
            v.sets.reserve(count);
            for (std::uint32_t i = 0; i < count && r.ok(); ++i)
                v.sets.push_back(parsePropSet(r, depth + 1, memory));
            return true;
        }
        case ptPropSet:
            v.sets.reserve(1);
            v.sets.push_back(parsePropSet(r, depth + 1, memory));
            return true;
        default:
            r.fail("onenote: unknown property type");
            return false;
    }
}

}  // namespace

PropValue::PropValue(Memory* memory) : sets(memory) {}

const PropValue* PropSet::find(std::uint32_t id) const {
    std::size_t i = indexOf(id);
    return i < vals.size() ? &vals[i] : nullptr;
}

std::size_t PropSet::indexOf(std::uint32_t id) const {
    std::uint32_t key = id & propKeyMask;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == key) return i;
    return ids.size();
}

ObjectPropSet parseObjectPropSet(Reader& r, Memory* memory) {
    ObjectPropSet set(memory);
    if (!(readStream(r, set.oids) & 0x80000000u)) {
        if (readStream(r, set.osids) & 0x40000000u) readStream(r, set.contextIds);
    }
    set.props = parsePropSet(r, 0, memory);
    return set;
}

PropSet parsePropSet(Reader& r, int depth, Memory* memory) {
    PropSet set(memory);
    if (depth > maxPropSetDepth) {
        r.fail("onenote: property sets nested too deeply");
        return set;
    }
    std::uint16_t count = r.u16();
    if (!r.ok()) return set;
    if (r.remaining() / 4 < count) {
        r.fail(errEndOfData);
        r.seek(r.data().size());
        return set;
    }
    // The raw IDs first, then one value for each; an ID whose value cannot be read is dropped
    // with those after it.
    set.ids.resize(count);
    for (auto& id : set.ids) id = r.u32();
    set.vals.reserve(count);
    for (std::uint32_t& id : set.ids) {
        PropValue v(memory);
        if (!readValue(r, (id >> 26) & 0x1F, id, depth, v, memory)) break;
        id &= propKeyMask;
        set.vals.push_back(std::move(v));
    }
    set.ids.resize(set.vals.size());
    return set;
}

std::shared_ptr<const ObjectPropSet> PropArena::parse(Reader& r) const {
    return make<ObjectPropSet>(parseObjectPropSet(r, memory()));
}

std::uint64_t countRefs(const PropSet& set, std::size_t n, std::uint32_t single, std::uint32_t array) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n && i < set.vals.size(); ++i) {
        const PropValue& v = set.vals[i];
        if (v.type == single) {
            total += 1;
        } else if (v.type == array) {
            total += v.count;
        } else if (v.type == ptPropValues) {
            for (const PropSet& nested : v.sets)
                total += countRefs(nested, nested.vals.size(), single, array);
        }
    }
    return total;
}

const PropValue* Object::prop(std::uint32_t id) const {
    return props ? props->props.find(id) : nullptr;
}

std::optional<std::uint32_t> Object::u32(std::uint32_t id) const {
    const PropValue* v = prop(id);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(v->u);
}

std::optional<double> Object::f32(std::uint32_t id) const {
    const PropValue* v = prop(id);
    if (!v || v->type != ptFourBytes) return std::nullopt;
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v->u)));
}

std::string Object::str(std::uint32_t id) const {
    const PropValue* v = prop(id);
    return v ? utf16String(v->bytes) : std::string();
}

Span Object::bytes(std::uint32_t id) const {
    const PropValue* v = prop(id);
    return v ? v->bytes : Span();
}

namespace {

// Stream positions [start, end) of the references held by property id of types single/array.
bool refRange(const Object& o, std::uint32_t id, std::uint32_t single, std::uint32_t array,
              std::size_t streamSize, std::uint64_t& start, std::uint64_t& end) {
    if (!o.props || !o.mapping) return false;
    const PropSet& set = o.props->props;
    std::size_t i = set.indexOf(id);
    if (i == set.vals.size()) return false;
    const PropValue& v = set.vals[i];
    if (v.type != single && v.type != array) return false;
    start = countRefs(set, i, single, array);
    end = start + (v.type == single ? 1 : v.count);
    if (end > streamSize) end = streamSize;
    return true;
}

// The object references at stream positions [start, end).
std::vector<ExGuid> resolved(const Object& o, std::uint64_t start, std::uint64_t end) {
    std::vector<ExGuid> out;
    for (std::uint64_t i = start; i < end; ++i)
        if (auto e = o.mapping->resolve(i, o.props->oids[i])) out.push_back(*e);
    return out;
}

}  // namespace

std::vector<ExGuid> Object::refs(std::uint32_t id) const {
    std::uint64_t start = 0, end = 0;
    if (!refRange(*this, id, ptObjectID, ptObjectIDs, props ? props->oids.size() : 0, start, end)) return {};
    return resolved(*this, start, end);
}

std::vector<ExGuid> Object::refs(std::uint32_t arrayId, std::size_t element, std::uint32_t id) const {
    if (!props || !mapping) return {};
    const PropSet& set = props->props;
    const std::size_t at = set.indexOf(arrayId);
    if (at == set.vals.size() || set.vals[at].type != ptPropValues) return {};
    const auto& elements = set.vals[at].sets;
    if (element >= elements.size()) return {};
    const PropSet& nested = elements[element];
    const std::size_t i = nested.indexOf(id);
    if (i == nested.vals.size()) return {};
    const PropValue& v = nested.vals[i];
    if (v.type != ptObjectID && v.type != ptObjectIDs) return {};
    // The references of the properties before the array, of the elements before this one and
    // of the properties before this one in it come first in the stream.
    std::uint64_t start = countRefs(set, at, ptObjectID, ptObjectIDs);
    for (std::size_t e = 0; e < element; ++e)
        start += countRefs(elements[e], elements[e].vals.size(), ptObjectID, ptObjectIDs);
    start += countRefs(nested, i, ptObjectID, ptObjectIDs);
    const std::uint64_t end =
        std::min<std::uint64_t>(start + (v.type == ptObjectID ? 1 : v.count), props->oids.size());
    return resolved(*this, start, end);
}

std::vector<CellID> Object::spaceRefs(std::uint32_t id) const {
    std::vector<CellID> out;
    std::uint64_t start = 0, end = 0;
    if (!refRange(*this, id, ptSpaceID, ptSpaceIDs, props ? props->osids.size() : 0, start, end)) return out;
    for (std::uint64_t i = start; i < end; ++i)
        if (auto c = mapping->objectSpace(i, props->osids[i])) out.push_back(*c);
    return out;
}

}  // namespace onenote
