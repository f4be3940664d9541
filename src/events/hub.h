// The events the open windows listen to: "/api/events" answers a stream of server-sent
// events that stays open, written by the hub from its own thread and from whoever
// publishes, with no worker held for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "http/message.h"

namespace events {

struct HubOptions {
    // A comment is sent this often, so that a stream the client left is noticed and no proxy
    // or browser takes a quiet stream for a dead one.
    std::chrono::milliseconds heartbeat{25000};
    // Streams at once; a new one beyond takes the place of the oldest.
    std::size_t mostStreams = 64;
};

class Hub {
  public:
    explicit Hub(HubOptions options = {});
    // Ends every stream.
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // "/api/events" (GET): the header, then events until the client goes or the hub ends.
    void handle(http::Request& req, http::Response& res);
    // Sends `event: NAME` with `data` (one line of JSON) to every stream.
    void publish(std::string_view name, std::string_view data);
    std::size_t streams() const;
    // Ends every stream now (the server stops); the windows connect again later.
    void closeAll();

  private:
    void sendAll(std::string_view bytes);
    void beat();

    HubOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<http::OpenAnswer>> streams_;
    std::thread heartbeat_;
};

}  // namespace events
