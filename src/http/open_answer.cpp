#include "http/open_answer.h"

#include <boost/asio/error.hpp>

namespace http {

bool HandedAnswer::send(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    pending_.append(bytes);
    if (stream_ && !pushLocked()) endLocked();
    // A client that takes nothing while this much piles up is not reading: it is let go.
    if (pending_.size() > kOpenAnswerBacklog) endLocked();
    return !ended_;
}

void HandedAnswer::close() {
    std::lock_guard lock(mutex_);
    endLocked();
}

void HandedAnswer::take(std::shared_ptr<Stream> stream) {
    std::lock_guard lock(mutex_);
    if (ended_) {
        stream->close();
        return;
    }
    stream_ = std::move(stream);
    if (!pushLocked()) endLocked();
}

bool HandedAnswer::pushLocked() {
    // A deadline already past: only what the socket takes without waiting.
    stream_->setWriteDeadline(Stream::Clock::time_point{});
    while (!pending_.empty()) {
        boost::system::error_code ec;
        const platform::SendPiece piece{pending_.data(), pending_.size()};
        const std::size_t sent = stream_->writeSome(std::span(&piece, 1), ec);
        pending_.erase(0, sent);
        if (ec == boost::asio::error::timed_out) return true;  // the rest waits for the next send
        if (ec || sent == 0) return false;
    }
    return true;
}

void HandedAnswer::endLocked() {
    ended_ = true;
    pending_.clear();
    if (stream_) stream_->close();
    stream_.reset();
}

}  // namespace http
