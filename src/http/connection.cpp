/*
 * Offers two ways to run a Connection: a plain loop over a borrowed stream until it ends, and a
 * wrapper that owns its stream and forwards each call.
 */
#include "http/connection.h"

#include <utility>

#include "http/connection_impl.h"

namespace http {

void serveConnection(Stream& stream, ConnectionHost& host, const void* id, const ServerLimits& limits) {
    Connection connection(stream, host, id, limits);
    while (connection.serveArrived()) {
    }
}

struct ServedConnection::Impl {
    Impl(std::unique_ptr<Stream> s, ConnectionHost& host, const void* id, const ServerLimits& limits)
        : stream(std::move(s)), connection(*stream, host, id, limits, stream) {}
    // Declared before connection, which keeps a reference to it, so it is destroyed after it. The
    // connection also gets a shared owner to pass to an answer kept open.
    std::shared_ptr<Stream> stream;
    Connection connection;
};

ServedConnection::ServedConnection(std::unique_ptr<Stream> stream, ConnectionHost& host, const void* id,
                                   const ServerLimits& limits)
    : impl_(std::make_unique<Impl>(std::move(stream), host, id, limits)) {}

ServedConnection::~ServedConnection() = default;

bool ServedConnection::serveArrived() {
    return impl_->connection.serveArrived();
}

const Waiting& ServedConnection::waiting() const {
    return impl_->connection.waiting();
}

void ServedConnection::expire() {
    impl_->connection.expire();
}

}  // namespace http
