// A test-only writer of cabinet files (notebook packages), field by field, so that tests can
// also write what no tool writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_writer.h"

namespace testfile {

struct Cab {
    struct Block {
        Bytes data;
        std::uint16_t uncomp = 0;
    };
    struct Folder {
        std::uint16_t type = 0;
        std::vector<Block> blocks;
    };
    struct File {
        File(std::string n, std::uint32_t sz, std::uint32_t o, std::uint16_t f, std::uint16_t a = 0)
            : name(std::move(n)), size(sz), off(o), folder(f), attribs(a) {}
        std::string name;
        std::uint32_t size, off;
        std::uint16_t folder, attribs;
    };
    std::uint16_t flags = 0;
    std::vector<Folder> folders;
    std::vector<File> files;

    Bytes build() const;
};

// A stored folder: the data in blocks of 32 KiB.
Cab::Folder stored(const Bytes& data);

// MSZIP blocks of one DEFLATE stream, flushed at every block so that later blocks refer back
// into earlier ones.
Cab::Folder mszip(const Bytes& data, std::size_t blockSize = 32768);

// A cabinet of one MSZIP folder holding the files one after another, as packaging tools write it;
// mszipCab gives it unbuilt, for a test to add to. storedCab is the same without compression.
Cab mszipCab(const std::vector<std::pair<std::string, Bytes>>& files);
Cab storedCab(const std::vector<std::pair<std::string, Bytes>>& files);
Bytes cabOf(const std::vector<std::pair<std::string, Bytes>>& files);

}  // namespace testfile
