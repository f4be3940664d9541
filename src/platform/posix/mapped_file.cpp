#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_error.h"
#include "platform/posix/regular_file.h"

namespace platform {

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    struct stat info {};
    const int fd = TRY(openRegularFile(AT_FDCWD, path.c_str(), 0, info));
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0);
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED) return makeError("cannot map file: " + std::string(std::strerror(error)));
    // Read front to back, as parsers do: the system reads ahead.
    (void)::madvise(data, size, MADV_SEQUENTIAL);
    return MappedFile(data, size);
}

void MappedFile::unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace platform
