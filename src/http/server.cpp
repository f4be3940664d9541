// The HTTP/1.1 server over Beast: a thread per connection with blocking I/O, which keeps
// handlers plain functions that may read their bodies lazily and flush early.
#include "http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "http/connection.h"
#include "platform/socket.h"

namespace http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Listener::Impl {
    asio::io_context context;
    tcp::acceptor acceptor{context};
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

Result<Listener> Listener::bind(const std::string& host, std::uint16_t port) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) return makeError("listen tcp " + host + ": " + ec.message());
    const tcp::endpoint endpoint(address, port);
    auto& acceptor = impl->acceptor;
    if (acceptor.open(endpoint.protocol(), ec); !ec)
        platform::prepareListener(static_cast<platform::SocketHandle>(acceptor.native_handle()));
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return makeError("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message());
    return Listener(std::move(impl));
}

std::uint16_t Listener::port() const {
    return impl_->acceptor.local_endpoint().port();
}

struct Server::Impl : ConnectionHost {
    Handler handler;
    ServerOptions options;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::size_t largeHeaders = 0;  // connections holding room for a large header
    platform::SocketHandle listenerFd = platform::kNoSocket;
    // The listener lives as long as the server.
    std::optional<Listener> listener;
    struct Entry {
        std::thread thread;
        platform::SocketHandle fd = platform::kNoSocket;
        bool busy = false;
        bool finished = false;
        bool evicted = false;
        std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
    };
    std::list<Entry> connections;

    // ConnectionHost: a connection asks before each request whether it may go on, and
    // reports when a request is done, so that a stop can wait for requests in progress.
    bool beginRequest(const void* id) override {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        entryOf(id).busy = true;
        return true;
    }
    bool endRequest(const void* id) override {
        std::lock_guard lock(mutex);
        auto& entry = entryOf(id);
        entry.busy = false;
        entry.idleSince = std::chrono::steady_clock::now();
        changed.notify_all();
        return !stopping;
    }
    void handle(Request& req, Response& res) override { handler(req, res); }
    bool takeLargeHeader() override {
        std::lock_guard lock(mutex);
        if (largeHeaders >= options.limits.largeHeaders) return false;
        ++largeHeaders;
        return true;
    }
    void giveLargeHeader() override {
        std::lock_guard lock(mutex);
        --largeHeaders;
    }
    void closing(const void* id) override {
        std::lock_guard lock(mutex);
        entryOf(id).fd = platform::kNoSocket;
    }
    void shutdownSocket(const Entry& e) {
        if (e.fd >= 0) platform::shutdownSocket(e.fd);
    }

    std::size_t runningLocked() const {
        std::size_t running = 0;
        for (const auto& e : connections) running += e.finished ? 0 : 1;
        return running;
    }

    // Closes the connection that has waited longest for a request, so that a new one need
    // not wait behind idle ones; false when every connection is serving a request.
    void evictIdleLocked() {
        Entry* oldest = nullptr;
        for (auto& e : connections) {
            if (e.busy || e.finished || e.evicted || e.fd < 0) continue;
            if (!oldest || e.idleSince < oldest->idleSince) oldest = &e;
        }
        if (!oldest) return;
        oldest->evicted = true;
        shutdownSocket(*oldest);
    }

    bool evictingLocked() const {
        for (const auto& e : connections)
            if (e.evicted && !e.finished) return true;
        return false;
    }

    Entry& entryOf(const void* id) {
        for (auto& e : connections)
            if (&e == id) return e;
        std::abort();  // a connection always has its entry
    }

    void reapFinished() {
        std::lock_guard lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->finished) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
};

Server::Server(Handler handler, ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->options = std::move(options);
    if (!impl_->options.startTask)
        impl_->options.startTask = [](std::function<void()> task) { return std::thread(std::move(task)); };
}

namespace {

// The answer to a connection that gets no task: written without waiting, then closed.
void refuseBusy(platform::SocketHandle socket) {
    static constexpr std::string_view answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Connection: close\r\nContent-Length: 23\r\n\r\n503 Service Unavailable";
    platform::makeNonBlocking(socket);
    (void)platform::sendSome(socket, answer.data(), answer.size());
    platform::shutdownSending(socket);
    platform::closeSocket(socket);
}

}  // namespace

Server::~Server() {
    shutdown(std::chrono::milliseconds(0));
}

Status Server::serve(Listener served) {
    platform::SocketHandle listenerFd = platform::kNoSocket;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping || impl_->listener) return {};
        const Listener& listener = impl_->listener.emplace(std::move(served));
        listenerFd = static_cast<platform::SocketHandle>(listener.impl_->acceptor.native_handle());
        impl_->listenerFd = listenerFd;
    }
    for (;;) {
        impl_->reapFinished();
        // Accepted by the system itself rather than Asio, so the socket belongs to the
        // connection's stream alone (Asio ties its sockets to its own completion machinery).
        int acceptError = 0;
        const platform::SocketHandle fd = platform::acceptConnection(listenerFd, acceptError);
        const boost::system::error_code ec(acceptError, boost::system::system_category());
        std::unique_lock lock(impl_->mutex);
        // At most maxConnections at once: a new connection takes the place of the one that
        // has waited longest for a request, else waits for a request to end (and later ones
        // wait in the listener's backlog).
        const std::size_t most = impl_->options.limits.maxConnections;
        if (!ec) {
            impl_->changed.wait(lock, [&] {
                if (impl_->stopping || impl_->runningLocked() < most) return true;
                if (!impl_->evictingLocked()) impl_->evictIdleLocked();
                return false;
            });
        }
        if (impl_->stopping) {
            if (fd != platform::kNoSocket) platform::closeSocket(fd);
            impl_->listenerFd = platform::kNoSocket;
            return {};
        }
        if (ec) {
            if (ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
                ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
                ec == asio::error::no_memory) {
                lock.unlock();
                if (ec != asio::error::connection_aborted && ec != asio::error::interrupted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            impl_->listenerFd = platform::kNoSocket;
            return makeError("accept: " + ec.message());
        }
        auto& entry = impl_->connections.emplace_back();
        entry.fd = fd;
        const void* id = &entry;
        try {
            entry.thread = impl_->options.startTask([impl = impl_.get(), id, fd] {
                auto stream = socketStream(fd, impl->options.limits.idleTimeout);
                serveConnection(*stream, *impl, id, impl->options.limits);
                std::lock_guard lock(impl->mutex);
                impl->entryOf(id).finished = true;
                impl->changed.notify_all();
            });
        } catch (const std::exception& e) {
            impl_->connections.pop_back();
            lock.unlock();
            std::fprintf(stderr, "http: no task for a connection: %s\n", e.what());
            refuseBusy(fd);
        }
    }
}

void Server::shutdown(std::chrono::milliseconds grace) {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
    // Waking a blocked accept or read by shutting the socket down is safe from any thread.
    if (impl_->listenerFd >= 0) platform::wakeListener(impl_->listenerFd);
    for (auto& e : impl_->connections)
        if (!e.busy) impl_->shutdownSocket(e);
    impl_->changed.wait_for(lock, grace, [&] {
        for (auto& e : impl_->connections)
            if (e.busy) return false;
        return true;
    });
    for (auto& e : impl_->connections) impl_->shutdownSocket(e);
    std::list<Impl::Entry> connections;
    impl_->changed.wait(lock, [&] {
        for (auto& e : impl_->connections)
            if (!e.finished) return false;
        return true;
    });
    connections.swap(impl_->connections);
    lock.unlock();
    for (auto& e : connections) e.thread.join();
}

}  // namespace http
