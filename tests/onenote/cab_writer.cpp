#include "cab_writer.h"

#include <zlib.h>

#include <algorithm>

namespace testfile {

Bytes Cab::build() const {
    Bytes head, names, table, blocks;
    if (flags & 0x0001) names.insert(names.end(), {'p', 0, 'd', 0});
    if (flags & 0x0002) names.insert(names.end(), {'n', 0, 'd', 0});
    std::size_t filesAt = 36 + names.size() + 8 * folders.size();
    std::size_t dataAt = filesAt;
    for (const File& f : files) dataAt += 17 + f.name.size();
    Bytes folderTable;
    for (const Folder& f : folders) {
        put32(folderTable, static_cast<std::uint32_t>(dataAt + blocks.size()));
        put16(folderTable, static_cast<std::uint16_t>(f.blocks.size()));
        put16(folderTable, f.type);
        for (const Block& b : f.blocks) {
            put32(blocks, 0);
            put16(blocks, static_cast<std::uint16_t>(b.data.size()));
            put16(blocks, b.uncomp);
            blocks.insert(blocks.end(), b.data.begin(), b.data.end());
        }
    }
    for (const File& f : files) {
        put32(table, f.size);
        put32(table, f.off);
        put16(table, f.folder);
        put32(table, 0);  // date and time
        put16(table, f.attribs);
        table.insert(table.end(), f.name.begin(), f.name.end());
        table.push_back(0);
    }
    head = {'M', 'S', 'C', 'F'};
    put32(head, 0);
    put32(head, static_cast<std::uint32_t>(dataAt + blocks.size()));
    put32(head, 0);
    put32(head, static_cast<std::uint32_t>(filesAt));
    put32(head, 0);
    head.insert(head.end(), {3, 1});
    put16(head, static_cast<std::uint16_t>(folders.size()));
    put16(head, static_cast<std::uint16_t>(files.size()));
    put16(head, flags);
    put32(head, 0);  // setID, iCabinet
    for (const Bytes* part : {&names, &folderTable, &table, &blocks})
        head.insert(head.end(), part->begin(), part->end());
    return head;
}

Cab::Folder stored(const Bytes& data) {
    Cab::Folder f;
    for (std::size_t at = 0; at < data.size(); at += 32768) {
        std::size_t n = std::min<std::size_t>(32768, data.size() - at);
        f.blocks.push_back({Bytes(data.begin() + at, data.begin() + at + n), static_cast<std::uint16_t>(n)});
    }
    return f;
}

Cab::Folder mszip(const Bytes& data, std::size_t blockSize) {
    Cab::Folder f;
    f.type = 1;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    for (std::size_t at = 0; at < data.size(); at += blockSize) {
        std::size_t n = std::min(blockSize, data.size() - at);
        Bytes out(n + 1024);
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, at + n == data.size() ? Z_FINISH : Z_SYNC_FLUSH);
        out.resize(out.size() - z.avail_out);
        out.insert(out.begin(), {'C', 'K'});
        f.blocks.push_back({out, static_cast<std::uint16_t>(n)});
    }
    deflateEnd(&z);
    return f;
}

namespace {

// The files one after another in folder 0, packed by pack.
Cab oneFolderCab(const std::vector<std::pair<std::string, Bytes>>& files, Cab::Folder (*pack)(const Bytes&)) {
    Cab cab;
    Bytes all;
    for (const auto& [name, data] : files) {
        cab.files.emplace_back(name, static_cast<std::uint32_t>(data.size()),
                               static_cast<std::uint32_t>(all.size()), 0);
        all.insert(all.end(), data.begin(), data.end());
    }
    cab.folders = {pack(all)};
    return cab;
}

}  // namespace

Cab mszipCab(const std::vector<std::pair<std::string, Bytes>>& files) {
    return oneFolderCab(files, [](const Bytes& all) { return mszip(all); });
}

Cab storedCab(const std::vector<std::pair<std::string, Bytes>>& files) {
    return oneFolderCab(files, stored);
}

Bytes cabOf(const std::vector<std::pair<std::string, Bytes>>& files) {
    return mszipCab(files).build();
}

}  // namespace testfile
