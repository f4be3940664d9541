#include "section_builder.h"

#include <gtest/gtest.h>

namespace testfile {

SectionBuilder::SectionBuilder() {
    current_.gosid = ExGuid{guid(0x20), 1};
}

ExGuid SectionBuilder::add(std::uint32_t jcid, PropWriter props) {
    // 200 objects per GUID keeps each N within its 8 bits.
    ExGuid id{guid(static_cast<std::uint8_t>(0x80 + next_ / 200)), next_ % 200 + 1};
    ++next_;
    current_.objects.push_back(ObjectDef{id, jcid, std::move(props), {}, {}});
    return id;
}

ExGuid SectionBuilder::rich(const std::string& text) {
    return add(onenote::jcidRichTextOENode, PropWriter().text(pRichEditTextUnicode, text));
}

ExGuid SectionBuilder::element(std::vector<ExGuid> c, std::vector<ExGuid> children) {
    return add(onenote::jcidOutlineElementNode,
               PropWriter().refs(pContentChildNodes, c).refs(pElementChildNodes, children));
}

ExGuid SectionBuilder::outline(std::vector<ExGuid> elements, float halfX, float halfY) {
    return add(onenote::jcidOutlineNode,
               PropWriter().f32(pOffsetX, halfX).f32(pOffsetY, halfY).refs(pElementChildNodes, elements));
}

ExGuid SectionBuilder::fileData(const Bytes& data, const std::string& ext) {
    Guid key = guid(static_cast<std::uint8_t>(0x40 + file_.fileData.size()));
    file_.fileData.emplace_back(key, data);
    ExGuid id = add(0x60035);
    current_.objects.back().dataRef = "<ifndf>" + key.toString();
    current_.objects.back().ext = ext;
    return id;
}

void SectionBuilder::finishPage() {
    ExGuid node = add(onenote::jcidPageNode, pageNode.refs(pElementChildNodes, content));
    if (hasManifest) current_.roots[1] = add(0x60037, PropWriter().refs(pContentChildNodes, {node}));
    if (hasMeta) current_.roots[2] = add(0x60038, meta);
    pageSpaces_.push_back(current_.gosid);
    file_.spaces.push_back(current_);
    current_ = SpaceDef{};
    current_.gosid = ExGuid{guid(0x20), static_cast<std::uint32_t>(pageSpaces_.size() + 1)};
    meta = pageNode = PropWriter{};
    content.clear();
    hasMeta = hasManifest = true;
}

void SectionBuilder::nextPage() {
    finishPage();
}

Result<onenote::Section> SectionBuilder::parse(const std::string& fileName, std::uint64_t budget) {
    finishPage();
    SpaceDef root;
    root.gosid = ExGuid{guid(0x10), 1};
    std::vector<ExGuid> spaces = pageSpaces_;
    spaces.insert(spaces.end(), extraSpaces_.begin(), extraSpaces_.end());
    ExGuid series{guid(0x11), 1}, sectionNode{guid(0x11), 2}, metaID{guid(0x11), 3};
    root.objects.push_back(ObjectDef{series,
                                     onenote::jcidPageSeriesNode,
                                     PropWriter().spaceRefs(pChildGraphSpaceElementNodes, spaces),
                                     {},
                                     {}});
    root.objects.push_back(ObjectDef{
        sectionNode, onenote::jcidSectionNode, PropWriter().refs(pElementChildNodes, {series}), {}, {}});
    root.objects.push_back(ObjectDef{metaID, 0x60039, sectionMeta, {}, {}});
    root.roots = {{1, sectionNode}, {2, metaID}};
    file_.rootSpace = root.gosid;
    file_.spaces.insert(file_.spaces.begin(), root);
    bytes_ = file_.build();
    auto store = onenote::ParseStore(bytes_);
    if (!store) return std::unexpected(store.error());
    store_ = std::move(*store);
    auto section = onenote::ParseSection(*store_, fileName, budget);
    if (section) section_ = *section;
    return section;
}

const onenote::Page& SectionBuilder::page() {
    auto s = parse();
    EXPECT_TRUE(s) << s.error().message;
    static const onenote::Page none;
    if (!s || section_->pages.size() != 1) {
        ADD_FAILURE() << "expected one page";
        return none;
    }
    return section_->pages[0];
}

Bytes tocFile(const std::vector<TocEntry>& entries) {
    ExGuid space{guid(0x20), 1}, root{guid(0x80), 1};
    SpaceDef s{space, {}, {{1, root}}};
    std::vector<ExGuid> children;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ExGuid id{guid(0x81), static_cast<std::uint32_t>(i + 1)};
        children.push_back(id);
        s.objects.push_back(ObjectDef{
            id,
            1,
            PropWriter().text(pFolderChildFilename, entries[i].name).u32(pOrderingID, entries[i].order),
            {},
            {}});
    }
    s.objects.push_back(ObjectDef{root, 1, PropWriter().refs(pTocChildren, children), {}, {}});
    SectionFile f;
    f.fileType = onenote::known().tocFileType;
    f.rootSpace = space;
    f.spaces = {s};
    return f.build();
}

}  // namespace testfile
