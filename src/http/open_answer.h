// The answer kept open after its handler: it takes the connection's stream once the request
// is done and writes to it without waiting. Internal to the HTTP layer.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "http/connection.h"
#include "http/message.h"

namespace http {

class HandedAnswer final : public OpenAnswer {
  public:
    ~HandedAnswer() override { close(); }
    bool send(std::string_view bytes) override;
    void close() override;
    // Called by the connection once its request is done: what was sent before goes out now.
    void take(std::shared_ptr<Stream> stream);

  private:
    // Writes what the socket takes now; false when the stream failed.
    bool pushLocked();
    void endLocked();

    std::mutex mutex_;
    std::shared_ptr<Stream> stream_;  // null until taken, and after the end
    std::string pending_;
    bool ended_ = false;
};

}  // namespace http
