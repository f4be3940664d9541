/*
 * Builds the archive in a growable libzip memory buffer and copies the finished bytes into a
 * string. libzip compresses and writes during zip_close, so the buffer is read back only after
 * that.
 */
#include "import/zip_writer.h"

#include <zip.h>

#include <memory>

namespace onenote_import {

namespace {

// Copies the message out before zip_error_fini frees the memory it may point into.
std::unexpected<Error> zipError(zip_error_t* error) {
    auto e = makeError(std::string("zip: ") + zip_error_strerror(error));
    zip_error_fini(error);
    return e;
}

}  // namespace

Result<std::string> zipSingleEntry(std::string_view name, std::string_view content, int level) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return zipError(&error);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> archiveBytes(buffer, zip_source_free);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) return zipError(&error);
    zip_source_keep(buffer);  // the bytes must outlive the archive, to be read back below

    // The last 0 leaves `content` with the caller; libzip reads it in zip_close, so it must live
    // until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index =
        data ? zip_file_add(archive, std::string(name).c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
             : -1;
    if (index < 0) {
        // zip_file_add takes over the source only on success, so a failed add leaves it to be
        // freed here.
        if (data) zip_source_free(data);
        auto e = makeError(std::string("zip: ") + zip_strerror(archive));
        zip_discard(archive);
        return e;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(level));
    // A constant time keeps the clock out of the archive's bytes.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 0, 0);
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open: its message is read first, then zip_discard
        // frees it.
        auto e = makeError(std::string("zip: ") + zip_strerror(archive));
        zip_discard(archive);
        return e;
    }

    if (zip_source_open(buffer) != 0) return makeError("zip: could not read the archive back");
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (read != size) return makeError("zip: could not read the archive back");
    return bytes;
}

}  // namespace onenote_import
