/*
 * Compresses RGBA pictures to JPEG in memory, reusing one TurboJPEG handle for the life of the
 * object. The picture's size is checked against its buffer before the library reads it, and the
 * result is copied into a vector.
 */
#include "screenrec/jpeg.h"

#include <turbojpeg.h>

namespace screenrec {

// A null handle is not reported here but by each call of encode.
JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

Result<std::vector<std::uint8_t>> JpegEncoder::encode(const Picture& picture, int quality) {
    if (!handle_) return makeError("no JPEG encoder");
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return makeError("not a picture");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // The null buffer makes the library allocate the output itself; a pitch of 0 means rows
    // without padding.
    const int failed = tjCompress2(static_cast<tjhandle>(handle_), picture.rgba.data(), picture.width, 0,
                                   picture.height, TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0);
    Result<std::vector<std::uint8_t>> result;
    if (failed)
        result = makeError(tjGetErrorStr2(static_cast<tjhandle>(handle_)));
    else
        result = std::vector<std::uint8_t>(out, out + size);
    // Runs on failure too, as the library may have allocated by then.
    if (out) tjFree(out);
    return result;
}

}  // namespace screenrec
