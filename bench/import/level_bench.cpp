// Page files at several DEFLATE levels: the time to compress every page of an upload and
// the bytes it takes, to choose the level the import writes with.
//   import_level_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "import/page_file.h"
#include "onenote/notebook.h"
#include "pagefile/write.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto notebook =
            onenote::Import(argv[i], {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!notebook) {
            std::fprintf(stderr, "%s: %s\n", argv[i], notebook.error().message.c_str());
            continue;
        }
        std::vector<std::string> documents;
        std::size_t jsonBytes = 0;
        for (const auto& section : notebook->sections)
            for (const auto& page : section.pages) {
                onenote_import::LeftOut leftOut;
                documents.push_back(onenote_import::pageDocument(page, leftOut).json);
                jsonBytes += documents.back().size();
            }
        std::printf("%s: %zu pages, %.1f MB of page JSON\n", argv[i], documents.size(), jsonBytes / 1e6);
        for (int level : {0, 1, 3, 6, 9}) {
            const auto start = Clock::now();
            std::size_t zipped = 0;
            for (const auto& doc : documents) zipped += pagefile::writeDocument(doc, level)->size();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("  level %d: %7.1f MB/s of JSON, %6.2f MB written (%.1f%%)\n", level,
                        jsonBytes / 1e6 / seconds, zipped / 1e6, 100.0 * zipped / jsonBytes);
        }
    }
}
