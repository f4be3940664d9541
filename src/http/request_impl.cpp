#include "http/request_impl.h"

#include <algorithm>
#include <utility>

#include "http/connection_impl.h"
#include "http/percent.h"

namespace http {

std::optional<Target> splitTarget(std::string_view target) {
    if (target.starts_with("http://") || target.starts_with("https://")) {
        const auto authority = target.find("//") + 2;
        const auto slash = target.find_first_of("/?", authority);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        if (target.starts_with('?')) return Target{"/", std::string(target.substr(1))};
    }
    if (!target.starts_with('/')) return std::nullopt;
    const auto question = target.find('?');
    auto path = percentDecode(target.substr(0, question), false);
    if (!path) return std::nullopt;
    Target result{std::move(*path), ""};
    if (question != std::string_view::npos) result.rawQuery = std::string(target.substr(question + 1));
    return result;
}

Result<std::string> RequestImpl::readBody(std::size_t limit) {
    std::string body;
    if (auto length = contentLength())
        body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit)));
    TRY(readBodyChunks(limit, [&](std::string_view piece) {
        body.append(piece);
        return true;
    }));
    return body;
}

Result<std::uint64_t> RequestImpl::readBodyChunks(std::uint64_t limit,
                                                  const std::function<bool(std::string_view)>& sink) {
    return connection_.readBody(parser_, limit, sink);
}

}  // namespace http
