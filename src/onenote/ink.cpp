#include "onenote/ink.h"

#include <cmath>

#include "onenote/model.h"
#include "onenote/property_ids.h"

namespace onenote {

namespace {

constexpr double himetricPerInch = 2540;
constexpr int maxInkLevel = 16;
constexpr std::uint32_t ropMaskPen = 9;
constexpr std::uint32_t tipRectangle = 1;

double scale(const Object& o, std::uint32_t id) {
    auto v = o.f32(id);
    return !v || *v == 0 || std::isnan(*v) ? 1 : *v;
}

std::int32_t int32At(Span b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Positions of the X and Y channels among the dimension descriptors; the last match counts.
bool channels(Span descriptors, std::size_t& records, std::size_t& xChannel, std::size_t& yChannel) {
    records = descriptors.size() / 32;
    bool foundX = false, foundY = false;
    for (std::size_t i = 0; i < records; ++i) {
        Reader r(descriptors.subspan(32 * i, 16));
        Guid g = r.guid();
        if (g == known().inkX) xChannel = i, foundX = true;
        if (g == known().inkY) yChannel = i, foundY = true;
    }
    return records > 0 && foundX && foundY;
}

double penWidth(const Object& props) {
    auto a = props.f32(pPenHeight), b = props.f32(pPenWidth);
    bool okA = a && *a > 0, okB = b && *b > 0;
    if (okA && okB) return std::sqrt(*a * *b) / himetricPerInch;
    if (okA) return *a / himetricPerInch;
    if (okB) return *b / himetricPerInch;
    return 0.02;
}

void applyStyle(const Object& props, InkStroke& s) {
    s.width = penWidth(props);
    if (auto c = props.u32(pPenColor)) s.color = (*c & 0xFF) << 16 | (*c & 0xFF00) | (*c >> 16 & 0xFF);
    if (auto t = props.u32(pTransparency)) s.alpha = 1 - static_cast<double>(*t & 0xFF) / 255;
    auto rop = props.u32(pRasterOperation);
    auto tip = props.u32(pPenTip);
    s.highlighter = (rop && *rop == ropMaskPen) || (tip && *tip == tipRectangle && s.alpha < 1);
}

// One base-128 number; at = the reading position.
Status varint(Span b, std::size_t& at, std::uint64_t& v) {
    v = 0;
    for (int i = 0;; ++i) {
        if (at >= b.size()) return makeError("onenote: ink data ends early");
        std::uint8_t byte = b[at++];
        if (i < 10) v |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) return {};
        if (i == 9) return makeError("onenote: ink number too long");
    }
}

}  // namespace

Result<std::vector<std::int64_t>> decodeSigned(Span data) {
    std::size_t at = 0;
    std::uint64_t header = 0;
    TRY(varint(data, at, header));
    std::uint64_t count = header / 2;
    if (data.size() < count) return makeError("onenote: ink data too short");
    std::vector<std::int64_t> values;
    values.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at >= data.size()) return makeError("onenote: ink data too short");
        std::uint64_t v = 0;
        TRY(varint(data, at, v));
        auto half = static_cast<std::int64_t>(v / 2);
        values.push_back(v % 2 ? -half : half);
    }
    return values;
}

double PageBuilder::inkRec(const Object& container, int level, double x, double y) {
    if (level > maxInkLevel) return 0;
    auto dataRefs = refs(container, pInkData);
    double extent = 0;
    if (dataRefs.empty()) {
        // A group of containers, each placed by its own offsets.
        for (const ExGuid& id : refs(container, pContentChildNodes)) {
            const Object* child = get(id);
            if (!child || child->jcid != jcidInkContainer || !enter(id)) continue;
            auto [cx, cy] = offsets(*child, x, y);
            extent = std::max(extent, inkRec(*child, level + 1, cx, cy) + cy - y);
            leave();
        }
        return extent;
    }
    double sx = scale(container, pInkScaleX), sy = scale(container, pInkScaleY);
    const Object* data = get(dataRefs.front());
    if (!data) return 0;
    double ox = 0, oy = 0;
    if (Span box = data->bytes(pInkBoundingBox); box.size() >= 16) {
        ox = int32At(box, 0) * sx / himetricPerInch;
        oy = int32At(box, 4) * sy / himetricPerInch;
    }
    for (const ExGuid& id : refs(*data, pInkStrokes)) {
        if (!spend(1)) break;
        const Object* stroke = get(id);
        if (!stroke || stroke->jcid != jcidInkStroke) continue;
        auto propRefs = refs(*stroke, pStrokeProperties);
        const Object* props = propRefs.empty() ? nullptr : get(propRefs.front());
        if (!props) continue;
        Span path = stroke->bytes(pStrokePath);
        if (!spend(path.size())) break;
        auto values = decodeSigned(path);
        if (!values || values->empty()) continue;
        std::size_t records = 0, xc = 0, yc = 0;
        if (!channels(props->bytes(pDimensions), records, xc, yc)) continue;
        std::size_t n = values->size() / records;
        if (n == 0 || !spend(n)) continue;
        InkStroke s;
        s.points.reserve(n);
        double sumX = 0, sumY = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sumX += static_cast<double>((*values)[xc * n + i]);
            sumY += static_cast<double>((*values)[yc * n + i]);
            double py = sumY * sy / himetricPerInch + y - oy;
            s.points.emplace_back(sumX * sx / himetricPerInch + x - ox, py);
            extent = std::max(extent, py - y);
        }
        applyStyle(*props, s);
        page_.ink.push_back(std::move(s));
    }
    return extent;
}

}  // namespace onenote
