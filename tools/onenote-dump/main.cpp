// onenote-dump FILE: reads a OneNote upload (a section, a package or a zipped notebook) the
// way the import does and prints what it holds as JSON on standard output.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "json/writer.h"
#include "onenote/notebook.h"

namespace {

std::string hexColor(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
    return buf;
}

void writeRun(json::Writer& w, const onenote::Run& r) {
    const auto& f = r.format;
    w.beginObject().field("end", static_cast<std::uint64_t>(r.end));
    for (auto [key, on] : {std::pair{"b", f.bold},
                           {"i", f.italic},
                           {"u", f.underline},
                           {"s", f.strike},
                           {"sup", f.superscript},
                           {"sub", f.subscript}})
        if (on) w.field(key, true);
    if (!f.font.empty()) w.field("font", f.font);
    if (f.points > 0) w.field("points", f.points);
    if (f.color) w.field("color", hexColor(*f.color));
    if (f.highlight) w.field("highlight", hexColor(*f.highlight));
    if (!r.href.empty()) w.field("href", r.href);
    w.endObject();
}

// A paragraph's format, only what differs from plain text.
void writeFormat(json::Writer& w, const onenote::ParagraphFormat& f) {
    w.beginObject();
    if (f.indent) w.field("indent", f.indent);
    if (!f.style.empty()) w.field("style", f.style);
    if (f.align != onenote::Align::left)
        w.field("align", f.align == onenote::Align::center ? "center" : "right");
    if (f.list) {
        w.key("list").beginObject().field("numbered", f.list->numbered).field("glyph", f.list->glyph);
        w.field("format", f.list->format);
        if (f.list->start) w.field("start", *f.list->start);
        w.endObject();
    }
    if (f.tag) {
        w.key("tag").beginObject().field("label", f.tag->label);
        w.field("shape", static_cast<std::uint64_t>(f.tag->shape)).field("checkable", f.tag->checkable);
        w.field("done", f.tag->done);
        if (f.tag->doneAt) w.field("doneAt", *f.tag->doneAt);
        w.endObject();
    }
    w.key("runs").beginArray();
    for (const auto& r : f.runs) writeRun(w, r);
    w.endArray().endObject();
}

// A table's columns, rows, borders and cells' shading.
void writeTable(json::Writer& w, const onenote::Text& t) {
    w.key("colW").beginArray();
    for (double v : t.colW) w.value(v);
    w.endArray().key("rowH").beginArray();
    for (double v : t.rowH) w.value(v);
    w.endArray().field("borders", t.borders).key("shade").beginArray();
    for (const auto& row : t.shade) {
        w.beginArray();
        for (const auto& color : row) color ? w.value(hexColor(*color)) : w.null();
        w.endArray();
    }
    w.endArray();
}

void writeText(json::Writer& w, const onenote::Text& t) {
    w.beginObject().field("x", t.x).field("y", t.y).field("w", t.w).field("lines", t.lines);
    if (!t.cells.empty()) writeTable(w, t);
    w.key("formats").beginArray();
    for (const auto& f : t.formats) writeFormat(w, f);
    w.endArray().endObject();
}

void writeImage(json::Writer& w, const onenote::Image& img) {
    w.beginObject().field("x", img.x).field("y", img.y).field("w", img.w).field("h", img.h);
    w.field("ext", img.ext).field("bytes", static_cast<std::uint64_t>(img.data.size()));
    w.field("background", img.background).field("printout", img.printout);
    if (!img.alt.empty()) w.field("alt", img.alt);
    w.endObject();
}

void writeInk(json::Writer& w, const onenote::InkStroke& s) {
    w.beginObject().key("points").beginArray();
    for (const auto& [x, y] : s.points) w.beginArray().value(x).value(y).endArray();
    w.endArray().field("width", s.width).field("color", hexColor(s.color)).field("alpha", s.alpha);
    w.field("highlighter", s.highlighter).endObject();
}

void writePage(json::Writer& w, const onenote::Page& p) {
    w.beginObject().field("title", p.title).field("level", p.level);
    w.key("texts").beginArray();
    for (const auto& t : p.texts) writeText(w, t);
    w.endArray().key("images").beginArray();
    for (const auto& img : p.images) writeImage(w, img);
    w.endArray().key("ink").beginArray();
    for (const auto& s : p.ink) writeInk(w, s);
    w.endArray().key("files").beginArray();
    for (const auto& f : p.files)
        w.beginObject()
            .field("name", f.name)
            .field("bytes", static_cast<std::uint64_t>(f.data.size()))
            .endObject();
    w.endArray().endObject();
}

std::string dump(const onenote::Notebook& nb) {
    json::Writer w;
    w.beginObject().field("name", nb.name).field("warnings", nb.warnings);
    w.key("sections").beginArray();
    for (const auto& section : nb.sections) {
        w.beginObject().field("name", section.name).field("groups", section.groups);
        w.field("warnings", section.warnings).key("pages").beginArray();
        for (const auto& p : section.pages) writePage(w, p);
        w.endArray().endObject();
    }
    w.endArray().endObject();
    return std::move(w).str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: onenote-dump FILE\n");
        return 2;
    }
    std::filesystem::path path(argv[1]);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto notebook = onenote::Import(path.filename().string(), bytes);
    if (!notebook) {
        std::fprintf(stderr, "%s\n", notebook.error().message.c_str());
        return 1;
    }
    std::string out = dump(*notebook);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
