// The HTTP/1.1 server over Beast. A connection that waits for its next request, or for the
// rest of a header, holds no thread: its socket sits in a ready set, and the workers serve
// whichever connections have something new, a request's handler with blocking I/O, which
// keeps handlers plain functions that may read their bodies lazily and flush early.
#include "http/server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/connection.h"
#include "http/worker_pool.h"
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

using Clock = std::chrono::steady_clock;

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
        std::unique_ptr<ServedConnection> connection;
        platform::SocketHandle fd = platform::kNoSocket;
        platform::ReadySet* set = nullptr;  // the ready set it waits in
        bool busy = false;
        bool evicted = false;
        // In the ready set, waiting for more (no worker has it). Whoever turns it off owns
        // the connection: the worker the set hands it to, or the keeper when it is late.
        std::atomic<bool> waiting{true};
        // What it waits for and until when, as the connection said before it went back.
        std::atomic<Waiting::Kind> kind{Waiting::nextRequest};
        std::atomic<Clock::rep> until{Clock::time_point::max().time_since_epoch().count()};
        Clock::time_point idleSince = Clock::now();

        void publish(const Waiting& w) {
            kind.store(w.kind, std::memory_order_relaxed);
            until.store(w.until.time_since_epoch().count(), std::memory_order_relaxed);
        }
        Clock::time_point deadline() const {
            return Clock::time_point(Clock::duration(until.load(std::memory_order_relaxed)));
        }
    };
    std::list<Entry> connections;
    // Closed connections, kept a while: a worker that the set handed a token just as the
    // keeper took its connection still looks at `waiting` (and finds it off).
    std::list<Entry> retired;
    std::optional<WorkerPool> pool;

    static Entry& entryOf(const void* id) { return *static_cast<Entry*>(const_cast<void*>(id)); }
    static std::uintptr_t tokenOf(const Entry& e) { return reinterpret_cast<std::uintptr_t>(&e); }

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
        entry.idleSince = Clock::now();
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
        platform::SocketHandle fd = platform::kNoSocket;
        {
            std::lock_guard lock(mutex);
            std::swap(fd, entryOf(id).fd);
        }
        // The set has its own lock, taken after this one is given back.
        if (fd != platform::kNoSocket) entryOf(id).set->remove(fd);
    }
    static void shutdownSocket(const Entry& e) {
        if (e.fd != platform::kNoSocket) platform::shutdownSocket(e.fd);
    }

    // Takes the connection that has waited longest in its set out of it, so that a new one
    // need not wait behind idle ones; null when every connection is being served.
    Entry* claimIdleLocked() {
        for (;;) {
            Entry* oldest = nullptr;
            for (auto& e : connections) {
                if (!e.waiting.load() || e.busy || e.fd == platform::kNoSocket) continue;
                if (!oldest || e.idleSince < oldest->idleSince) oldest = &e;
            }
            if (!oldest) return nullptr;
            // A worker that took it meanwhile has it: the next oldest is looked for.
            if (!oldest->waiting.exchange(false)) continue;
            oldest->set->remove(oldest->fd);
            return oldest;
        }
    }

    // Closes a connection taken out of its set at once, in this thread: shut down, it reads
    // the end of its stream and closes.
    void closeClaimed(Entry& entry) {
        platform::shutdownSocket(entry.fd);
        settle(entry, entry.connection->serveArrived(), false);
    }

    // Connections that waited too long in their sets: one waiting for a next request or for
    // the client to close is shut down (the worker that finds it ready closes it); one in the
    // middle of a header is taken out of its set and given back, to be answered 408.
    std::vector<Entry*> takeLateLocked() {
        std::vector<Entry*> late;
        const auto now = Clock::now();
        for (auto& e : connections) {
            if (!e.waiting.load() || e.evicted || e.fd == platform::kNoSocket || e.deadline() > now) continue;
            if (e.kind.load() != Waiting::restOfHeader) {
                e.evicted = true;
                shutdownSocket(e);
                continue;
            }
            if (!e.waiting.exchange(false)) continue;  // a worker took it meanwhile
            e.set->remove(e.fd);
            late.push_back(&e);
        }
        return late;
    }

    // The keeper's look: answers late headers, closes what waited too long, and says how long
    // the keeper may rest.
    std::chrono::milliseconds look() {
        std::vector<Entry*> late;
        {
            std::lock_guard lock(mutex);
            retired.clear();
            late = takeLateLocked();
        }
        for (Entry* e : late) {
            e->connection->expire();
            settle(*e, true, false);
        }
        std::lock_guard lock(mutex);
        return restLocked();
    }

    // Adds a connection to the ready set; false when the set refused it (it is closed).
    bool admitLocked(platform::SocketHandle fd) {
        auto& entry = connections.emplace_back();
        entry.fd = fd;
        entry.connection = std::make_unique<ServedConnection>(socketStream(fd, options.limits.idleTimeout),
                                                              *this, &entry, options.limits);
        entry.publish(entry.connection->waiting());
        entry.set = &pool->nextSet(connections.size());
        if (entry.set->add(fd, tokenOf(entry))) return true;
        connections.pop_back();
        return false;
    }

    // Serves what has arrived on a connection, unless the keeper has it.
    void serve(Entry& entry) {
        // Taking the flag the last owner set before it armed the socket makes all it did to
        // the connection visible here (the set hands the socket over in the kernel, out of
        // the language's sight).
        if (!entry.waiting.exchange(false)) return;
        settle(entry, entry.connection->serveArrived(), true);
    }

    // Puts a connection that waits for more back in its ready set (armed again, or added
    // when it was taken out), or forgets it once it has closed.
    void settle(Entry& entry, bool waits, bool inSet) {
        while (waits) {
            entry.publish(entry.connection->waiting());
            // Once armed, another worker may have it: nothing of it is read from then on.
            platform::ReadySet& set = *entry.set;
            const platform::SocketHandle fd = entry.fd;
            entry.waiting.store(true);
            if (inSet ? set.arm(fd, tokenOf(entry)) : set.add(fd, tokenOf(entry))) return;
            entry.waiting.store(false);
            platform::shutdownSocket(fd);  // the set has no room: the connection ends
            waits = entry.connection->serveArrived();
        }
        // Taken out under the lock but closed after it: the connection gives back what it
        // holds through the host.
        std::list<Entry> closed;
        std::unique_lock lock(mutex);
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (&*it != &entry) continue;
            closed.splice(closed.begin(), connections, it);
            break;
        }
        lock.unlock();
        if (!closed.empty()) closed.front().connection.reset();
        lock.lock();
        retired.splice(retired.end(), closed);
        changed.notify_all();
    }

    // How long the workers' keeper may rest: until the first connection waiting in a set is
    // due, looking again at least four times a header's time (a connection a worker has now
    // says its deadline only once it is back; one admitted after this look, only at the next).
    std::chrono::milliseconds restLocked() const {
        auto first = Clock::now() + options.limits.headerTimeout / 4;
        for (const auto& e : connections)
            if (e.waiting.load()) first = std::min(first, e.deadline());
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
        return std::clamp(rest, std::chrono::milliseconds(10), std::chrono::milliseconds(5000));
    }

    // Makes the ready sets and the workers, who start once the lock is given back.
    Status makePoolLocked() {
        WorkerPool::Options workers;
        workers.startTask = options.startTask;
        workers.mostHeld = options.limits.maxConnections;
        workers.look = [this] { return look(); };
        try {
            pool.emplace([this](std::uintptr_t token) { serve(*reinterpret_cast<Entry*>(token)); },
                         std::move(workers));
        } catch (const std::exception& e) {
            return makeError(std::string("http: cannot watch connections: ") + e.what());
        }
        return {};
    }
};

Server::Server(Handler handler, ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->options = std::move(options);
    if (!impl_->options.startTask)
        impl_->options.startTask = [](std::function<void()> task) { return std::thread(std::move(task)); };
}

Server::~Server() {
    shutdown(std::chrono::milliseconds(0));
}

Status Server::serve(Listener served) {
    platform::SocketHandle listenerFd = platform::kNoSocket;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping || impl_->listener) return {};
        if (Status made = impl_->makePoolLocked(); !made) return made;
        const Listener& listener = impl_->listener.emplace(std::move(served));
        listenerFd = static_cast<platform::SocketHandle>(listener.impl_->acceptor.native_handle());
        impl_->listenerFd = listenerFd;
    }
    if (Status started = impl_->pool->start(); !started) return started;
    for (;;) {
        // Accepted by the system itself rather than Asio, so the socket belongs to the
        // connection's stream alone (Asio ties its sockets to its own completion machinery).
        int acceptError = 0;
        const platform::SocketHandle fd = platform::acceptConnection(listenerFd, acceptError);
        const boost::system::error_code ec(acceptError, boost::system::system_category());
        std::unique_lock lock(impl_->mutex);
        // At most maxConnections at once: a new connection takes the place of the one that
        // has waited longest in its set, else waits for a request to end (and later ones wait
        // in the listener's backlog). The place is freed here, without waiting for a worker,
        // so that a burst of connections is taken in at the pace of accepting them.
        const std::size_t most = impl_->options.limits.maxConnections;
        while (!ec && !impl_->stopping && impl_->connections.size() >= most) {
            Impl::Entry* idle = impl_->claimIdleLocked();
            if (!idle) {
                // Every connection is with a worker: one may end, or go back to its set
                // (which says nothing), so the wait is short.
                impl_->changed.wait_for(lock, std::chrono::milliseconds(10));
                continue;
            }
            lock.unlock();
            impl_->closeClaimed(*idle);
            lock.lock();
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
        if (!impl_->admitLocked(fd)) {
            lock.unlock();
            std::fprintf(stderr, "http: no room to watch a connection\n");
            continue;
        }
        lock.unlock();
        impl_->pool->wake();
    }
}

void Server::shutdown(std::chrono::milliseconds grace) {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->changed.notify_all();
    // Waking a blocked accept or read by shutting the socket down is safe from any thread.
    if (impl_->listenerFd != platform::kNoSocket) platform::wakeListener(impl_->listenerFd);
    for (auto& e : impl_->connections)
        if (!e.busy) impl_->shutdownSocket(e);
    impl_->changed.wait_for(lock, grace, [&] {
        for (auto& e : impl_->connections)
            if (e.busy) return false;
        return true;
    });
    for (auto& e : impl_->connections) impl_->shutdownSocket(e);
    // The workers close the connections they find shut down.
    impl_->changed.wait(lock, [&] { return impl_->connections.empty(); });
    lock.unlock();
    if (impl_->pool) impl_->pool->stop();
}

}  // namespace http
