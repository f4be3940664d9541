// One connection of the server: reads requests one after another and answers them.
// Internal to the HTTP layer.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "http/message.h"

namespace http {

class ConnectionHost {
  public:
    virtual ~ConnectionHost() = default;
    // Called when a request has arrived; false means the server is stopping.
    virtual bool beginRequest(const void* id) = 0;
    // Called when its answer is out; false means the connection should close.
    virtual bool endRequest(const void* id) = 0;
    virtual void handle(Request& req, Response& res) = 0;
    // Called just before the socket closes, so its descriptor is no longer used.
    virtual void closing(const void* id) = 0;
};

void serveConnection(boost::asio::ip::tcp::socket socket, ConnectionHost& host, const void* id);

}  // namespace http
