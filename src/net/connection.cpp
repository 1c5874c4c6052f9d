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
  asio::post(timer_.get_executor(), [this, self = shared_from_this()] {
    timer_.cancel();
    firedTimer_.cancel();
  });
}

asio::awaitable<void> StopSignal::wait() {
  // fire() sets the flag before it posts the cancel, so a wait that starts after the check is
  // still woken.
  if (fired()) co_return;
  firedTimer_.expires_at(asio::steady_timer::time_point::max());
  co_await firedTimer_.async_wait(tuple);
}

Connection::Connection(asio::any_io_executor ex, std::string host, int port, Settings settings)
    : ex_(ex),
      host_(std::move(host)),
      port_(port),
      url_("ws://" + host_ + ":" + std::to_string(port_) + "/ws"),
      settings_(settings),
      ws_(ex),
      deadline_(ex),
      readEnded_(ex) {}

// One deadline for name lookup, TCP connect and handshake together; the time-out and an abort
// end the opening the same way: cancel the lookup and drop the socket.
struct Connection::Opening {
  explicit Opening(asio::any_io_executor e) : resolver(e), timer(std::move(e)) {}
  tcp::resolver resolver;
  asio::steady_timer timer;
  bool done = false;
  const char* stopped = nullptr;  // why it was cut short: the time-out's or the abort's text
};

void Connection::abortOpen() {
  auto o = opening_;
  if (!o || o->done || o->stopped) return;
  o->stopped = "operation aborted";
  o->timer.cancel();
  o->resolver.cancel();
  closeNow();
}

asio::awaitable<Error> Connection::open() {
  auto self = shared_from_this();
  auto opening = std::make_shared<Opening>(ex_);
  opening_ = opening;
  opening->timer.expires_after(settings_.openTimeout);
  opening->timer.async_wait([opening, self](error_code ec) {
    if (ec || opening->done || opening->stopped) return;
    opening->stopped = kTimeoutText;
    opening->resolver.cancel();
    self->closeNow();
  });
  auto finish = [&](const error_code& ec) {
    opening->done = true;
    opening->timer.cancel();
    opening_.reset();
    if (opening->stopped) return Error(opening->stopped);
    return ec ? Error(ec.message()) : Error();
  };
  const std::string hostPort = host_ + ":" + std::to_string(port_);

  auto& tcpStream = beast::get_lowest_layer(ws_);
  error_code connectError;
  error_code notNumeric;
  const auto address = asio::ip::make_address(host_, notNumeric);
  if (!notNumeric && port_ > 0 && port_ <= 65535) {
    // Discovery and the stored address give numeric hosts: no lookup to wait for. (A port out of
    // range goes the lookup's way, which refuses it rather than cutting it to 16 bits.)
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port_));
    std::tie(connectError) = co_await tcpStream.async_connect(endpoint, tuple);
  } else {
    auto [resolveError, endpoints] =
        co_await opening->resolver.async_resolve(host_, std::to_string(port_), tuple);
    if (resolveError || opening->stopped) co_return finish(resolveError);
    std::tie(connectError, std::ignore) = co_await tcpStream.async_connect(endpoints, tuple);
  }
  if (connectError || opening->stopped) co_return finish(connectError);
  tcpStream.socket().set_option(tcp::no_delay(true));

  setClientOptions(ws_);
  ws_.control_callback(
      [raw = this](websocket::frame_type kind, beast::string_view) { raw->onControlFrame(kind); });

  auto [handshakeError] = co_await ws_.async_handshake(hostPort, "/ws", tuple);
  co_return finish(handshakeError);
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
    self->watch_.timedOut = true;
    self->closeNow();
  });
}

void Connection::onControlFrame(websocket::frame_type kind) {
  if (readDone_) return;
  if (kind == websocket::frame_type::pong) {
    deadline_.expires_after(settings_.readDeadline);
  } else if (kind == websocket::frame_type::close) {
    // Beast now writes the close reply and waits for the peer to end TCP: bound both.
    watch_.closeReceived = true;
    deadline_.expires_after(settings_.controlReplyDeadline);
  }
}

ReadResult readFailure(const error_code& ec, const ReadWatch& watch,
                       const websocket::close_reason& reason) {
  if (watch.closeReceived) {
    const bool normal = reason.code == websocket::close_code::normal ||
                        reason.code == websocket::close_code::going_away;
    return {false, normal, normal ? std::string() : closeText(reason)};
  }
  return {false, false, watch.timedOut ? std::string(kTimeoutText) : ec.message()};
}

asio::awaitable<ReadResult> Connection::read(beast::flat_buffer& buffer) {
  co_return co_await readMessage(ws_, buffer, settings_.readLimit, watch_);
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
