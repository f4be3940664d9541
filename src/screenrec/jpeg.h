// JPEG encoding of recorded pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "screenrec/grabber.h"

namespace screenrec {

// One encoder per task: it keeps its coder between pictures.
class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The picture as a baseline JPEG of the given quality (1–100).
    Result<std::vector<std::uint8_t>> encode(const Picture& picture, int quality);

  private:
    void* handle_ = nullptr;
};

}  // namespace screenrec
