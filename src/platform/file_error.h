// The errors of platform/served_file.h made from errno values, for its system sides.
// Internal to the platform layer.
#pragma once

#include "base/result.h"

namespace platform {

// The error for errno value `errorNumber`, with the status served_file.h describes.
Error fileError(int errorNumber);

}  // namespace platform
