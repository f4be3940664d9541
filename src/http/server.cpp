// The HTTP/1.1 server over Beast: a thread per connection with blocking I/O, which keeps
// handlers plain functions that may read their bodies lazily and flush early.
#include "http/server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "http/connection.h"
#include "platform/served_file.h"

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
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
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
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::intptr_t listenerFd = -1;
    // The listener lives as long as the server: connection sockets use its I/O context.
    std::optional<Listener> listener;
    struct Entry {
        std::thread thread;
        std::intptr_t fd = -1;
        bool busy = false;
        bool finished = false;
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
        entryOf(id).busy = false;
        changed.notify_all();
        return !stopping;
    }
    void handle(Request& req, Response& res) override { handler(req, res); }
    void closing(const void* id) override {
        std::lock_guard lock(mutex);
        entryOf(id).fd = -1;
    }
    void shutdownSocket(const Entry& e) {
        if (e.fd >= 0) platform::shutdownSocket(e.fd);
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

Server::Server(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
}

Server::~Server() {
    shutdown(std::chrono::milliseconds(0));
}

Status Server::serve(Listener served) {
    Listener* listener = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping || impl_->listener) return {};
        listener = &impl_->listener.emplace(std::move(served));
        impl_->listenerFd = listener->impl_->acceptor.native_handle();
    }
    auto& acceptor = listener->impl_->acceptor;
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket(listener->impl_->context);
        acceptor.accept(socket, ec);
        impl_->reapFinished();
        std::unique_lock lock(impl_->mutex);
        if (impl_->stopping) {
            impl_->listenerFd = -1;
            return {};
        }
        if (ec) {
            if (ec == asio::error::connection_aborted || ec == asio::error::interrupted ||
                ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space) {
                lock.unlock();
                if (ec != asio::error::connection_aborted && ec != asio::error::interrupted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            impl_->listenerFd = -1;
            return makeError("accept: " + ec.message());
        }
        // Answers go out as header then body; without this the second write waits for the
        // client's delayed acknowledgement on a kept-alive connection.
        socket.set_option(tcp::no_delay(true), ec);
        auto& entry = impl_->connections.emplace_back();
        entry.fd = socket.native_handle();
        const void* id = &entry;
        entry.thread = std::thread([impl = impl_.get(), id, s = std::move(socket)]() mutable {
            serveConnection(std::move(s), *impl, id);
            std::lock_guard lock(impl->mutex);
            impl->entryOf(id).finished = true;
            impl->changed.notify_all();
        });
    }
}

void Server::shutdown(std::chrono::milliseconds grace) {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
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
