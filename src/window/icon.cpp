#include "window/icon.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/app_folders.h"

namespace window {

namespace {

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The Paeth predictor of the PNG filters.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

std::filesystem::path iconFile() {
    return core::appFilesDir() / "skeinfold.png";
}

Result<platform::Picture> decodePng(std::string_view bytes) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(kSignature)) return makeError("not a png file");
    std::size_t at = kSignature.size();
    std::uint32_t width = 0, height = 0;
    int channels = 0;
    std::string compressed;
    bool header = false;
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = bigEndian32(bytes, at);
        const std::string_view type = bytes.substr(at + 4, 4);
        if (length > bytes.size() - at - 12) return makeError("png chunk runs past the end");
        const std::string_view data = bytes.substr(at + 8, length);
        at += 12 + length;
        if (type == "IHDR") {
            if (length < 13) return makeError("png header too short");
            width = bigEndian32(data, 0);
            height = bigEndian32(data, 4);
            const int depth = static_cast<unsigned char>(data[8]),
                      color = static_cast<unsigned char>(data[9]);
            const int interlace = static_cast<unsigned char>(data[12]);
            if (depth != 8 || (color != 2 && color != 6) || interlace != 0)
                return makeError("png form not supported (8-bit rgb or rgba without interlacing only)");
            channels = color == 6 ? 4 : 3;
            header = true;
        } else if (type == "IDAT") {
            compressed.append(data);
        } else if (type == "IEND") {
            break;
        }
    }
    if (!header || width == 0 || height == 0 || width > 4096 || height > 4096)
        return makeError("png size not usable");

    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    std::string raw((stride + 1) * height, '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                   reinterpret_cast<const Bytef*>(compressed.data()),
                   static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size())
        return makeError("png pixel data damaged");

    std::vector<std::uint8_t> previous(stride, 0), row(stride);
    platform::Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.argb.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const std::uint8_t*>(raw.data()) + y * (stride + 1);
        const int filter = line[0];
        for (std::size_t x = 0; x < stride; ++x) {
            const int left = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
            const int up = previous[x];
            const int upLeft = x >= static_cast<std::size_t>(channels) ? previous[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 0:
                    predicted = 0;
                    break;
                case 1:
                    predicted = left;
                    break;
                case 2:
                    predicted = up;
                    break;
                case 3:
                    predicted = (left + up) / 2;
                    break;
                case 4:
                    predicted = paeth(left, up, upLeft);
                    break;
                default:
                    return makeError("png filter unknown");
            }
            row[x] = static_cast<std::uint8_t>(line[1 + x] + predicted);
        }
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &row[x * channels];
            const std::uint32_t alpha = channels == 4 ? p[3] : 0xFF;
            picture.argb.push_back(alpha << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
        }
        previous.swap(row);
    }
    return picture;
}

}  // namespace window
