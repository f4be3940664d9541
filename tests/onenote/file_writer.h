// A test-only writer of desktop OneNote files: raw file node lists for the structure tests,
// and whole sections built from objects and their properties for the page model tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "onenote/reader.h"

namespace testfile {

using onenote::ExGuid;
using onenote::Guid;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v);
void put32(Bytes& b, std::uint32_t v);
void put64(Bytes& b, std::uint64_t v);
void putGuid(Bytes& b, const Guid& g);
void putExGuid(Bytes& b, const ExGuid& e);
Bytes utf16(const std::string& ascii);
// A GUID whose first byte is n, for naming things in tests.
Guid guid(std::uint8_t n);

struct Ref {
    std::uint64_t stp = 0;
    std::uint32_t cb = 0;
};

// One file node: base 1 carries a reference, base 2 a reference to a child list.
struct Node {
    std::uint32_t id = 0;
    int base = 0;
    Ref ref;
    Bytes body;
};

class FileWriter {
  public:
    Bytes data = Bytes(1024, 0);

    Ref add(const Bytes& chunk);
    // One fragment of list listID; terminated by a ChunkTerminatorFND when room allows.
    Ref fragment(std::uint32_t listID, std::uint32_t seq, const std::vector<Node>& nodes, Ref next = {});
    Ref list(const std::vector<Node>& nodes) { return fragment(nextListID_++, 0, nodes); }
    // A transaction log fragment with (srcID, count) entries.
    Ref log(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, Ref next = {});
    void header(const Guid& fileType, Ref log, Ref root);
    std::uint32_t newListID() { return nextListID_++; }

  private:
    std::uint32_t nextListID_ = 0x10;
};

Bytes nodeBytes(const Node& n);

// Assigns GUID table indexes; the same table serves every space of a file.
struct GuidTable {
    std::vector<Guid> guids;
    std::uint32_t compact(const ExGuid& e);
};

// Builds one ObjectSpaceObjectPropSet property by property.
class PropWriter {
  public:
    PropWriter& u32(std::uint32_t id, std::uint32_t v);
    PropWriter& u64(std::uint32_t id, std::uint64_t v);
    PropWriter& f32(std::uint32_t id, float v);
    PropWriter& bytes(std::uint32_t id, const Bytes& v);
    PropWriter& text(std::uint32_t id, const std::string& ascii) { return bytes(id, utf16(ascii)); }
    PropWriter& flag(std::uint32_t id, bool v);
    PropWriter& refs(std::uint32_t id, const std::vector<ExGuid>& ids);
    PropWriter& ref(std::uint32_t id, const ExGuid& one);
    PropWriter& spaceRefs(std::uint32_t id, const std::vector<ExGuid>& spaces);
    // An array of property sets (each element's references follow the ones written before).
    PropWriter& sets(std::uint32_t id, const std::vector<PropWriter>& elements);
    Bytes build(GuidTable& table) const;

  private:
    std::vector<std::uint32_t> ids_;
    Bytes data_;
    std::vector<ExGuid> oids_, osids_;
};

struct ObjectDef {
    ExGuid id;
    std::uint32_t jcid = 0;
    PropWriter props;
    // A file data object instead when dataRef is set: "<ifndf>{guid}" and an extension.
    std::string dataRef;
    std::string ext;
};

struct SpaceDef {
    ExGuid gosid;
    std::vector<ObjectDef> objects;
    std::map<std::uint32_t, ExGuid> roots;
};

struct SectionFile {
    Guid fileType;  // the section file type unless set
    ExGuid rootSpace;
    std::vector<SpaceDef> spaces;
    std::vector<std::pair<Guid, Bytes>> fileData;

    Bytes build() const;
};

}  // namespace testfile
