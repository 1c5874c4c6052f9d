#pragma once
// A pass-through layer under the WebSocket stream that can swallow the pong frames the stream
// writes by itself in answer to pings. Beast always answers pings; "stop-pong" needs a server
// that reads (and logs) the client's pings but never answers them, so the outgoing pong is
// dropped here while reads and every other write go through untouched.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace sim {

class PongGate {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  PongGate(next_layer_type&& next, const bool* swallowPongs)
      : next_(std::move(next)), swallow_(swallowPongs) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBufferSequence, class ReadToken>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
    return next_.async_read_some(buffers, std::forward<ReadToken>(token));
  }

  template <class ConstBufferSequence, class WriteToken>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
    return boost::asio::async_initiate<WriteToken, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, ConstBufferSequence bufs) {
          if (isPongToSwallow(bufs)) {
            const std::size_t n = boost::asio::buffer_size(bufs);
            boost::asio::post(next_.get_executor(), [h = std::move(handler), n]() mutable {
              std::move(h)(boost::system::error_code{}, n);
            });
            return;
          }
          next_.async_write_some(bufs, std::move(handler));
        },
        token, buffers);
  }

 private:
  // Beast writes each control-frame reply as one contiguous buffer holding the whole frame;
  // data messages go out as composed buffer sequences, so they never match here.
  template <class ConstBufferSequence>
  bool isPongToSwallow(const ConstBufferSequence& bufs) const {
    if constexpr (!std::is_same_v<ConstBufferSequence, boost::asio::const_buffer>) {
      return false;
    } else {
      if (!*swallow_ || bufs.size() < 2) return false;
      const auto* p = static_cast<const std::uint8_t*>(bufs.data());
      const std::size_t len = p[1] & 0x7f;
      return p[0] == 0x8a && len <= 125 && bufs.size() == 2 + len;  // FIN + pong, unmasked
    }
  }

  next_layer_type next_;
  const bool* swallow_;
};

// The WebSocket stream tears the connection down through the TCP layer underneath.
inline void teardown(boost::beast::role_type role, PongGate& s, boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, s.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, PongGate& s, TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace sim
