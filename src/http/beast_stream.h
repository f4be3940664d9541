// A connection's stream as Beast's reads and writes want it. Internal to the HTTP layer.
#pragma once

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>

#include "http/connection.h"

namespace http {

class BeastStream {
  public:
    explicit BeastStream(Stream& stream) : stream_(stream) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::mutable_buffer b = *it;
            if (b.size() > 0) return stream_.readSome(static_cast<char*>(b.data()), b.size(), ec);
        }
        ec = {};
        return 0;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::system::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    // An answer's header comes as a dozen small buffers followed by its body: they are
    // handed over together, to leave in one write.
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
        std::array<platform::SendPiece, platform::kSendPieces> pieces;
        std::size_t count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
            boost::asio::const_buffer b = *it;
            if (b.size() > 0) pieces[count++] = {static_cast<const char*>(b.data()), b.size()};
        }
        ec = {};
        return count == 0 ? 0 : stream_.writeSome(std::span(pieces.data(), count), ec);
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        boost::system::error_code ec;
        const std::size_t n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

  private:
    Stream& stream_;
};

}  // namespace http
