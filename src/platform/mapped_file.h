// A file's bytes seen in memory without copying them: the system reads the pages as they
// are looked at, and they count as the file's cache rather than the process's memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace platform {

class MappedFile {
  public:
    // Maps the regular file at `path` for reading (a link there is followed); fails for a
    // missing or unreadable file and for anything that is not a regular file. An empty file
    // maps to no bytes.
    static Result<MappedFile> open(const std::filesystem::path& path);

    // The bytes; valid while the MappedFile lives. A file cut short by another program
    // meanwhile may fault when its missing pages are read: map only files this program
    // owns or that stay as they are.
    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

  private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void unmap();
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
