// Failures are values: an operation gives back its result or an Error with the text that
// explains why there is none. Exceptions only cross task boundaries.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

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

}  // namespace base

// The result types are the vocabulary of every layer, so they are used without their
// namespace, as the standard library's own are inside it.
using base::Error;
using base::makeError;
using base::Result;
using base::Status;

// TRY(expr): the value of a Result-valued expression, or, when it holds an error, a return
// of that error from the enclosing function (which returns a Result of any type). Used as a
// statement for a Status. A statement expression: GCC's and Clang's, the compilers we build with.
#define TRY(expr)                                                               \
    ({                                                                          \
        auto&& tryResult_ = (expr);                                             \
        if (!tryResult_) return std::unexpected(std::move(tryResult_).error()); \
        std::move(tryResult_).value();                                          \
    })
