#include "platform/mapped_file.h"

#include <windows.h>

#include "platform/windows/regular_file.h"
#include "platform/windows/wide.h"

namespace platform {

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    win::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return makeError("cannot open file");
    if (!win::isRegularDiskFile(file.get())) return makeError(404, "not a regular file");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return win::lastError();
    if (size.QuadPart == 0) return MappedFile(nullptr, 0);
    // The view keeps the mapping, and the mapping the file.
    win::Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return win::lastError();
    void* data = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!data) return win::lastError();
    return MappedFile(data, static_cast<std::size_t>(size.QuadPart));
}

void MappedFile::unmap() {
    if (data_) ::UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace platform
