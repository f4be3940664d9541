// Property sets (ObjectSpaceObjectPropSet and PropertySet) and the Object record that both
// file forms produce, with the accessors through which the page model reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "onenote/reader.h"

namespace onenote {

// Property types this reader decodes.
enum PropType : std::uint32_t {
    ptNoData = 0x01,
    ptBool = 0x02,
    ptOneByte = 0x03,
    ptTwoBytes = 0x04,
    ptFourBytes = 0x05,
    ptEightBytes = 0x06,
    ptBytes = 0x07,
    ptObjectID = 0x08,
    ptObjectIDs = 0x09,
    ptSpaceID = 0x0A,
    ptSpaceIDs = 0x0B,
    ptContextID = 0x0C,
    ptContextIDs = 0x0D,
    ptPropValues = 0x10,
    ptPropSet = 0x11,
};

inline constexpr std::uint32_t propKeyMask = 0x3FFFFFF;
// Body plus 32 nested levels are read.
inline constexpr int maxPropSetDepth = 32;

struct PropSet;

// Property sets keep their parts in the memory they were parsed into (see PropArena); a copy
// takes ordinary memory.
using Memory = std::pmr::memory_resource;

struct PropValue {
    PropValue() = default;
    explicit PropValue(Memory* memory);  // defined where PropSet is complete

    std::uint32_t type = 0;
    bool boolean = false;
    std::uint64_t u = 0;
    Span bytes;
    std::uint32_t count = 0;
    // The sets of an array of property values, or the one set of a nested property set.
    std::pmr::vector<PropSet> sets;
};

struct PropSet {
    PropSet() = default;
    explicit PropSet(Memory* memory) : ids(memory), vals(memory) {}

    std::pmr::vector<std::uint32_t> ids;  // 26-bit keys
    std::pmr::vector<PropValue> vals;

    // The first value whose key matches id's low 26 bits, or null.
    const PropValue* find(std::uint32_t id) const;
    std::size_t indexOf(std::uint32_t id) const;  // IDs.size() when absent
};

struct ObjectPropSet {
    ObjectPropSet() = default;
    explicit ObjectPropSet(Memory* memory) : oids(memory), osids(memory), contextIds(memory), props(memory) {}

    std::pmr::vector<CompactID> oids;
    std::pmr::vector<CompactID> osids;
    std::pmr::vector<CompactID> contextIds;
    PropSet props;
};

// The property sets of one parse, in blocks of memory that are given back all at once when the
// last object holding one of the sets lets go: a file holds thousands of small sets, and
// freeing them one by one (on whichever thread drops the last object) costs more than
// reading them. Objects made here never have their destructors run, so everything they hold
// must live in the arena too.
class PropArena {
  public:
    // blocks: where the arena takes its blocks from, kept as long as the arena; ordinary
    // memory when null.
    explicit PropArena(std::shared_ptr<Memory> blocks = nullptr)
        : memory_(std::make_shared<Blocks>(std::move(blocks))) {}
    // Reads an object's property set into the arena.
    std::shared_ptr<const ObjectPropSet> parse(Reader& r) const;
    Memory* memory() const { return &memory_->arena; }
    // An object of type T built in the arena, holding the arena alive.
    template <class T, class... Args>
    std::shared_ptr<T> make(Args&&... args) const {
        void* at = memory_->arena.allocate(sizeof(T), alignof(T));
        return std::shared_ptr<T>(memory_, ::new (at) T(std::forward<Args>(args)...));
    }

  private:
    static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;  // later blocks grow

    struct Blocks {
        explicit Blocks(std::shared_ptr<Memory> from)
            : upstream(std::move(from)),
              arena(kFirstBlock, upstream ? upstream.get() : std::pmr::get_default_resource()) {}
        std::shared_ptr<Memory> upstream;
        std::pmr::monotonic_buffer_resource arena;
    };
    std::shared_ptr<Blocks> memory_;
};

// Turns an object's CompactIDs into identifiers; i is the CompactID's stream position.
class IdMapper {
  public:
    virtual ~IdMapper() = default;
    virtual std::optional<CellID> objectSpace(std::size_t i, CompactID id) const = 0;
    virtual std::optional<ExGuid> resolve(std::size_t i, CompactID id) const = 0;
};

struct Object {
    std::uint32_t jcid = 0;
    std::shared_ptr<const ObjectPropSet> props;  // absent for file data objects
    Span fileData;
    std::string fileExt;
    std::shared_ptr<const IdMapper> mapping;

    // The raw property value, or null when the object has no such property.
    const PropValue* prop(std::uint32_t id) const;
    // Low 32 bits of any property's value.
    std::optional<std::uint32_t> u32(std::uint32_t id) const;
    // A four-byte property as an IEEE single, widened.
    std::optional<double> f32(std::uint32_t id) const;
    std::string str(std::uint32_t id) const;
    Span bytes(std::uint32_t id) const;
    std::vector<ExGuid> refs(std::uint32_t id) const;
    // The object references of property id inside element `element` of the array of property
    // sets arrayId.
    std::vector<ExGuid> refs(std::uint32_t arrayId, std::size_t element, std::uint32_t id) const;
    std::vector<CellID> spaceRefs(std::uint32_t id) const;
};

// The sets' parts are taken from memory (ordinary memory by default).
ObjectPropSet parseObjectPropSet(Reader& r, Memory* memory = std::pmr::get_default_resource());
PropSet parsePropSet(Reader& r, int depth, Memory* memory = std::pmr::get_default_resource());
// Stream entries used by the first n properties of set: single counts 1, array its Count,
// and an array of property values whatever its nested sets use.
std::uint64_t countRefs(const PropSet& set, std::size_t n, std::uint32_t single, std::uint32_t array);

}  // namespace onenote
