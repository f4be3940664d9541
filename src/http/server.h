// The HTTP/1.1 server: keep-alive connections served by a pool of workers, limits on
// connections, header time and idle time, and a graceful stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/result.h"
#include "http/limits.h"
#include "http/message.h"

namespace http {

// A bound TCP listener, handed to the server.
class Listener {
  public:
    // Binds host:port (port 0 picks a free port).
    static Result<Listener> bind(const std::string& host, std::uint16_t port);
    std::uint16_t port() const;

    Listener(Listener&&) noexcept;
    Listener& operator=(Listener&&) noexcept;
    ~Listener();

  private:
    friend class Server;
    struct Impl;
    explicit Listener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct ServerOptions {
    ServerLimits limits;
    // Starts a worker; by default a thread. When it throws (the system has no thread to
    // give), the server goes on with the workers it has and tries again shortly.
    std::function<std::thread(std::function<void()>)> startTask;
};

class Server {
  public:
    explicit Server(Handler handler, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves the listener until shutdown(); gives back the error that ended serving, or
    // success after a shutdown.
    Status serve(Listener listener);
    // Stops accepting, lets requests in progress finish for at most `grace`, then closes
    // every connection and joins the connection tasks. Safe from any thread.
    void shutdown(std::chrono::milliseconds grace);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace http
