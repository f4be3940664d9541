#include "events/hub.h"

#include <string>

namespace events {

Hub::Hub(HubOptions options) : options_(options) {
    heartbeat_ = std::thread([this] { beat(); });
}

Hub::~Hub() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stop_.notify_all();
    }
    heartbeat_.join();
    closeAll();
}

void Hub::closeAll() {
    std::vector<std::shared_ptr<http::OpenAnswer>> ending;
    {
        std::lock_guard lock(mutex_);
        ending.swap(streams_);
    }
    for (auto& stream : ending) stream->close();
}

void Hub::handle(http::Request& req, http::Response& res) {
    if (req.method() != "GET") {
        res.setStatus(405);
        res.setHeader("Allow", "GET");
        return;
    }
    res.setHeader("Content-Type", "text/event-stream; charset=utf-8");
    res.setHeader("Cache-Control", "no-store");
    res.setHeader("X-Accel-Buffering", "no");
    auto stream = res.keepOpen();
    if (!stream) {
        res.setStatus(503);
        res.write("the events cannot be streamed here\n");
        return;
    }
    // A first comment, so that the client knows the stream is open.
    stream->send(": open\n\n");
    std::shared_ptr<http::OpenAnswer> oldest;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (streams_.size() >= options_.mostStreams) {
            oldest = std::move(streams_.front());
            streams_.erase(streams_.begin());
        }
        streams_.push_back(std::move(stream));
    }
    if (oldest) oldest->close();
}

void Hub::publish(std::string_view name, std::string_view data) {
    std::string text = "event: ";
    text.append(name).append("\ndata: ").append(data).append("\n\n");
    sendAll(text);
}

std::size_t Hub::streams() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

void Hub::sendAll(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // A stream that fails has ended (its client went): it is dropped.
    std::erase_if(streams_, [&](const auto& stream) { return !stream->send(bytes); });
}

void Hub::beat() {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, options_.heartbeat, [this] { return stopping_; })) {
        lock.unlock();
        sendAll(": heartbeat\n\n");
        lock.lock();
    }
}

}  // namespace events
