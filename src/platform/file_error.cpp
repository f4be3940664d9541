#include "platform/file_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error fileError(int errorNumber) {
    int status = 500;
    if (errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == ENAMETOOLONG ||
        errorNumber == ELOOP)
        status = 404;
    else if (errorNumber == EACCES || errorNumber == EPERM)
        status = 403;
    return Error{std::strerror(errorNumber), status};
}

}  // namespace platform
