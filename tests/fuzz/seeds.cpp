// Writes small seed inputs for the reader's fuzz targets, built with the test file writers:
// sections with pages, outlines, text, pictures, attachments and subpages, a table of
// contents, and notebook packages (stored and MSZIP) holding them. Small seeds keep every
// run short, so the fuzzer spends its time mutating rather than parsing megabytes.
//   fuzz_seeds DIR   (writes DIR/onenote_fuzz/* and DIR/import_fuzz/* and DIR/notebook/*)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../onenote/cab_writer.h"
#include "../onenote/section_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace testfile;

void write(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// An import input: the name's length byte, the name, then the upload.
Bytes upload(const std::string& name, const Bytes& data) {
    Bytes out{static_cast<std::uint8_t>(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes textSection() {
    SectionBuilder b;
    b.meta.text(pCachedTitleString, "First page");
    b.content = {b.outline({b.element({b.rich("Hello")}, {b.element({b.rich("nested")})})}, 1, 2)};
    b.nextPage();
    b.meta.text(pCachedTitleString, "Subpage").u32(pPageLevel, 2);
    b.content = {b.outline({b.element({b.rich("under the first")})})};
    b.sectionMeta.text(pSectionDisplayName, "Notes");
    (void)b.parse();
    return b.bytes();
}

Bytes mediaSection() {
    SectionBuilder b;
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    ExGuid picture = b.add(onenote::jcidImageNode, PropWriter()
                                                       .f32(pPictureWidth, 72)
                                                       .f32(pPictureHeight, 36)
                                                       .refs(pPictureContainer, {b.fileData(png, ".png")}));
    const Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'};
    ExGuid file =
        b.add(onenote::jcidEmbeddedFileNode, PropWriter()
                                                 .text(pEmbeddedFileName, "doc.pdf")
                                                 .refs(pEmbeddedFileContainer, {b.fileData(pdf, ".pdf")}));
    b.meta.text(pCachedTitleString, "Media");
    b.content = {b.outline({b.element({picture}), b.element({file})}, 3, 1)};
    (void)b.parse("Media.one");
    return b.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const Bytes text = textSection(), media = mediaSection();
    const Bytes toc = tocFile({{"Notes.one", 2}, {"Media.one", 1}, {"Group", 3}});
    const Bytes groupToc = tocFile({{"Inner.one", 1}});
    write(dir / "onenote_fuzz" / "text.one", text);
    write(dir / "onenote_fuzz" / "media.one", media);
    write(dir / "onenote_fuzz" / "toc.onetoc2", toc);

    const std::vector<std::pair<std::string, Bytes>> notebook = {
        {"Open Notebook.onetoc2", toc}, {"Notes.one", text},
        {"Media.one", media},           {"Group\\Open Notebook.onetoc2", groupToc},
        {"Group\\Inner.one", text},
    };
    for (const auto& [name, data] : notebook) {
        std::string path = name;
        for (char& c : path)
            if (c == '\\') c = '/';
        write(dir / "notebook" / "Book" / path, data);
    }
    write(dir / "import_fuzz" / "stored.onepkg", upload("Book.onepkg", storedCab(notebook).build()));
    write(dir / "import_fuzz" / "mszip.onepkg", upload("Book.onepkg", cabOf(notebook)));
    write(dir / "import_fuzz" / "section.one", upload("Notes.one", text));
    write(dir / "import_fuzz" / "toc.onetoc2", upload("Open Notebook.onetoc2", toc));
    return 0;
}
