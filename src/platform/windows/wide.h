// UTF-8 ⇄ UTF-16 for the Windows calls, and the system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, without the trailing line break.
std::string errorText(DWORD code);
// The last error of the calling thread as an Error.
std::unexpected<Error> lastError();

// One argument quoted for a command line the way CommandLineToArgvW and the C runtime read
// it back: quotes only when needed, backslashes doubled only before a quote.
std::wstring quoteArgument(std::wstring_view argument);

// A handle closed when it goes.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

}  // namespace platform::win
