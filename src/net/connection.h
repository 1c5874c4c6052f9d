#pragma once
// One WebSocket connection to the central controller: its opening, its one write queue, its read
// deadline and its stop signal. Everything but close() and StopSignal::fire() runs on the network
// thread.
#include <atomic>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <tuple>

#include "common/error.h"

namespace net {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

// Fired once by whichever clean-up comes first; wakes the ping loop and the run loop's watch.
class StopSignal : public std::enable_shared_from_this<StopSignal> {
 public:
  explicit StopSignal(asio::any_io_executor ex) : timer_(ex), firedTimer_(std::move(ex)) {}
  // Any thread; only the first call has an effect.
  void fire();
  bool fired() const { return fired_.load(); }
  // The ping loop's own timer: fire() cancels its wait.
  asio::steady_timer& timer() { return timer_; }
  // Returns once fired (network thread).
  asio::awaitable<void> wait();

 private:
  std::atomic<bool> fired_{false};
  asio::steady_timer timer_;
  asio::steady_timer firedTimer_;
};

// How a read ended. On failure, `error` holds the text to report and `normalClose` tells a close
// frame with status 1000 or 1001 from the rest.
struct ReadResult {
  bool ok = false;
  bool normalClose = false;
  std::string error;
};

// What the stream's owner saw while a read ran: the control callback, the read deadline.
struct ReadWatch {
  bool closeReceived = false;
  bool timedOut = false;
};

// The stream settings of our client end: no extension offered (compression off), long messages
// sent in 4096-byte frames, and no library limit on a message (readMessage applies ours).
template <class Ws>
void setClientOptions(Ws& ws) {
  ws.set_option(boost::beast::websocket::permessage_deflate{});
  ws.read_message_max(0);
  ws.auto_fragment(true);
  ws.write_buffer_bytes(4096);
}

// Why a read failed, from the stream's error, what the owner saw and the peer's close frame.
ReadResult readFailure(const error_code& ec, const ReadWatch& watch,
                       const boost::beast::websocket::close_reason& reason);

// The read step over any WebSocket stream (a TCP one here, an in-memory one in the fuzzer): one
// whole message into `buffer`, piece by piece, so a message over `limit` is refused (the stream
// dropped without a close frame) before it is held whole.
template <class Ws>
asio::awaitable<ReadResult> readMessage(Ws& ws, boost::beast::flat_buffer& buffer,
                                        std::size_t limit, const ReadWatch& watch) {
  namespace websocket = boost::beast::websocket;
  constexpr std::size_t kReadPiece = 64 * 1024;  // most bytes taken by one step
  error_code ec;
  do {
    std::size_t bytes = 0;
    std::tie(ec, bytes) =
        co_await ws.async_read_some(buffer, kReadPiece, asio::as_tuple(asio::use_awaitable));
    (void)bytes;
    if (!ec && buffer.size() > limit) {
      boost::beast::get_lowest_layer(ws).close();
      co_return ReadResult{false, false, error_code(websocket::error::message_too_big).message()};
    }
  } while (!ec && !ws.is_message_done());
  if (!ec) co_return ReadResult{true, false, {}};
  co_return readFailure(ec, watch, ws.reason());
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  struct Settings {
    std::chrono::milliseconds openTimeout;
    std::chrono::milliseconds readDeadline;
    std::chrono::milliseconds controlReplyDeadline;
    std::size_t readLimit;  // largest inbound message; a bigger one ends the connection
  };

  Connection(asio::any_io_executor ex, std::string host, int port, Settings settings);

  // TCP connect and handshake to ws://host:port/ws, both within openTimeout. An empty error
  // means the connection is open.
  asio::awaitable<Error> open();
  // Ends an opening still in progress at once (the shutdown does not wait for its time-out).
  // Network thread only.
  void abortOpen();

  const std::string& url() const { return url_; }

  // Arms the read deadline (now + readDeadline); from then on only an arriving pong moves it.
  void startReadDeadline();

  // Reads one whole message into `buffer` (readMessage).
  asio::awaitable<ReadResult> read(boost::beast::flat_buffer& buffer);
  // The read loop is over: the deadline stops watching and waitReadFinished returns.
  void readFinished();
  asio::awaitable<void> waitReadFinished();

  // The write queue: one text message or one empty ping at a time, in the order queued.
  template <typename Token>
  auto asyncSend(std::string text, Token&& token) {
    return enqueue(false, std::move(text), std::forward<Token>(token));
  }
  template <typename Token>
  auto asyncPing(Token&& token) {
    return enqueue(true, std::string(), std::forward<Token>(token));
  }

  // Drops the socket without a close frame. Any thread; repeated calls do nothing more.
  void close();

  asio::any_io_executor executor() const { return ex_; }

 private:
  using Handler = asio::any_completion_handler<void(error_code)>;
  struct WriteOp {
    bool ping = false;
    std::string text;
    Handler handler;
  };

  template <typename Token>
  auto enqueue(bool ping, std::string text, Token&& token) {
    return asio::async_initiate<Token, void(error_code)>(
        [self = shared_from_this()](auto handler, bool isPing, std::string data) {
          self->push(WriteOp{isPing, std::move(data), Handler(std::move(handler))});
        },
        token, ping, std::move(text));
  }
  void push(WriteOp op);
  asio::awaitable<void> writer();

  void closeNow();
  void watchDeadline();
  void onControlFrame(boost::beast::websocket::frame_type kind);

  struct Opening;

  asio::any_io_executor ex_;
  const std::string host_;
  const int port_;
  const std::string url_;
  const Settings settings_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;

  std::deque<WriteOp> queue_;
  bool writing_ = false;

  asio::steady_timer deadline_;
  asio::steady_timer readEnded_;
  bool readDone_ = false;
  ReadWatch watch_;
  std::atomic<bool> closeRequested_{false};
  std::shared_ptr<Opening> opening_;  // while open() runs
};

}  // namespace net
