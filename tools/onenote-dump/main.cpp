// onenote-dump FILE: reads a OneNote upload (a section, a package or a zipped notebook) the
// way the import does and prints what it holds as JSON on standard output.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "json/writer.h"
#include "onenote/notebook.h"
#include "platform/mapped_file.h"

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

// Each section is written out as it is read and then let go, with the bytes unpacked for
// it: only one section of a package is in memory at a time.
class DumpSink : public onenote::NotebookSink {
  public:
    Status begin(const std::string& name) override {
        name_ = name;
        return {};
    }
    Status section(onenote::NotebookSection section) override {
        json::Writer w;
        w.beginObject().field("name", section.name).field("groups", section.groups);
        w.field("warnings", section.warnings).key("pages").beginArray();
        for (const auto& p : section.pages) writePage(w, p);
        w.endArray().endObject();
        sections_.push_back(std::move(w).str());
        return {};
    }
    // The whole dump, once the upload's warnings are known.
    std::string finish(const std::vector<std::string>& warnings) && {
        json::Writer w;
        w.beginObject().field("name", name_).field("warnings", warnings);
        w.key("sections").beginArray();
        for (const std::string& section : sections_) w.raw(section);
        w.endArray().endObject();
        return std::move(w).str();
    }

  private:
    std::string name_;
    std::vector<std::string> sections_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: onenote-dump FILE\n");
        return 2;
    }
    std::filesystem::path path(argv[1]);
    // Mapped rather than read: the upload is not copied, and its pages are the file's cache.
    Result<platform::MappedFile> file = platform::MappedFile::open(path);
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const std::string_view bytes = file->bytes();
    DumpSink sink;
    auto warnings = onenote::ImportSections(
        path.filename().string(),
        onenote::Span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), sink);
    if (!warnings) {
        std::fprintf(stderr, "%s\n", warnings.error().message.c_str());
        return 1;
    }
    std::string out = std::move(sink).finish(*warnings);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
