// Failures are values: an operation gives back its result or an Error with the text that
// explains why there is none. Exceptions only cross task boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

// Why an operation failed. `status` is the HTTP status an answer should carry when the
// operation decides it (a refusal of the request); 0 leaves the choice to the caller.
struct Error {
    std::string message;
    int status = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> makeError(std::string message) {
    return std::unexpected(Error{std::move(message)});
}
inline std::unexpected<Error> makeError(int status, std::string message) {
    return std::unexpected(Error{std::move(message), status});
}
