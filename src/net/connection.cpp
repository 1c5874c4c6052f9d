#include "net/connection.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <utility>

namespace net {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kFrameBytes = 4096;  // largest payload of one outgoing frame
const char* const kTimeoutText = "i/o timeout";

std::string closeText(const websocket::close_reason& reason) {
  if (reason.code == websocket::close_code::none) return "close frame without status";
  std::string text = fmt::format("close {}", static_cast<unsigned>(reason.code));
  if (!reason.reason.empty())
    text += ": " + std::string(reason.reason.data(), reason.reason.size());
  return text;
}

}  // namespace

void StopSignal::fire() {
  if (fired_.exchange(true)) return;
  // The timer belongs to the network thread; wake its waiter there.
  asio::post(timer_.get_executor(), [this, self = shared_from_this()] { timer_.cancel(); });
}

Connection::Connection(asio::any_io_executor ex, std::string url, Settings settings)
    : ex_(ex), url_(std::move(url)), settings_(settings), ws_(ex), deadline_(ex), readEnded_(ex) {}

asio::awaitable<Connection::Opened> Connection::open(std::string host, int port,
                                                     Settings settings) {
  auto ex = co_await asio::this_coro::executor;
  const std::string hostPort = host + ":" + std::to_string(port);
  auto c = std::make_shared<Connection>(ex, "ws://" + hostPort + "/ws", settings);

  // One deadline for name lookup, TCP connect and handshake together.
  struct Opening {
    explicit Opening(asio::any_io_executor e) : resolver(std::move(e)) {}
    tcp::resolver resolver;
    bool done = false;
    bool timedOut = false;
  };
  auto opening = std::make_shared<Opening>(ex);
  asio::steady_timer timer(ex, settings.openTimeout);
  timer.async_wait([opening, c](error_code ec) {
    if (ec || opening->done) return;
    opening->timedOut = true;
    opening->resolver.cancel();
    c->closeNow();
  });
  auto failed = [&](const error_code& ec) {
    opening->done = true;
    timer.cancel();
    return Opened{nullptr, Error(opening->timedOut ? kTimeoutText : ec.message())};
  };

  auto [resolveError, endpoints] =
      co_await opening->resolver.async_resolve(host, std::to_string(port), tuple);
  if (resolveError || opening->timedOut) co_return failed(resolveError);

  auto& tcpStream = beast::get_lowest_layer(c->ws_);
  auto [connectError, endpoint] = co_await tcpStream.async_connect(endpoints, tuple);
  if (connectError || opening->timedOut) co_return failed(connectError);
  tcpStream.socket().set_option(tcp::no_delay(true));

  // No extension offered (compression off), no read limit, long messages sent in 4096-byte frames.
  c->ws_.set_option(websocket::permessage_deflate{});
  c->ws_.read_message_max(0);
  c->ws_.auto_fragment(true);
  c->ws_.write_buffer_bytes(kFrameBytes);
  c->ws_.control_callback([raw = c.get()](websocket::frame_type kind, beast::string_view) {
    raw->onControlFrame(kind);
  });

  auto [handshakeError] = co_await c->ws_.async_handshake(hostPort, "/ws", tuple);
  if (handshakeError || opening->timedOut) co_return failed(handshakeError);
  opening->done = true;
  timer.cancel();
  co_return Opened{c, {}};
}

void Connection::startReadDeadline() {
  deadline_.expires_after(settings_.readDeadline);
  watchDeadline();
}

void Connection::watchDeadline() {
  deadline_.async_wait([self = shared_from_this()](error_code) {
    if (self->readDone_) return;
    // A moved deadline cancels the wait: look again at the new expiry.
    if (self->deadline_.expiry() > std::chrono::steady_clock::now()) return self->watchDeadline();
    self->timedOut_ = true;
    self->closeNow();
  });
}

void Connection::onControlFrame(websocket::frame_type kind) {
  if (readDone_) return;
  if (kind == websocket::frame_type::pong) {
    deadline_.expires_after(settings_.readDeadline);
  } else if (kind == websocket::frame_type::close) {
    // Beast now writes the close reply and waits for the peer to end TCP: bound both.
    closeReceived_ = true;
    deadline_.expires_after(settings_.controlReplyDeadline);
  }
}

asio::awaitable<Connection::ReadResult> Connection::read(beast::flat_buffer& buffer) {
  auto [ec, bytes] = co_await ws_.async_read(buffer, tuple);
  (void)bytes;
  if (!ec) co_return ReadResult{true, false, {}};
  if (closeReceived_) {
    const auto& reason = ws_.reason();
    const bool normal = reason.code == websocket::close_code::normal ||
                        reason.code == websocket::close_code::going_away;
    co_return ReadResult{false, normal, normal ? std::string() : closeText(reason)};
  }
  co_return ReadResult{false, false, timedOut_ ? std::string(kTimeoutText) : ec.message()};
}

void Connection::readFinished() {
  readDone_ = true;
  deadline_.cancel();
  readEnded_.cancel();
}

asio::awaitable<void> Connection::waitReadFinished() {
  if (readDone_) co_return;
  readEnded_.expires_at(asio::steady_timer::time_point::max());
  co_await readEnded_.async_wait(tuple);
}

void Connection::push(WriteOp op) {
  queue_.push_back(std::move(op));
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(
      ex_, [self = shared_from_this()] { return self->writer(); }, asio::detached);
}

asio::awaitable<void> Connection::writer() {
  while (!queue_.empty()) {
    WriteOp op = std::move(queue_.front());
    queue_.pop_front();
    error_code ec;
    if (op.ping) {
      std::tie(ec) = co_await ws_.async_ping({}, tuple);
    } else {
      ws_.text(true);
      std::tie(ec, std::ignore) = co_await ws_.async_write(asio::buffer(op.text), tuple);
    }
    // Completed on a fresh handler so the waiter never runs inside this loop.
    asio::post(ex_, [handler = std::move(op.handler), ec]() mutable { std::move(handler)(ec); });
  }
  writing_ = false;
}

void Connection::close() {
  if (closeRequested_.exchange(true)) return;
  asio::post(ex_, [self = shared_from_this()] { self->closeNow(); });
}

void Connection::closeNow() { beast::get_lowest_layer(ws_).close(); }

}  // namespace net
