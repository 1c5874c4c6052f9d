// The WebSocket read step on arbitrary bytes from the peer. Our client end meets the peer over
// Beast's in-memory stream (no socket, no name lookup); the peer answers the client's opening
// request with a fixed 101 reply (the HTTP server side of a handshake costs as much as the read
// step itself), then sends the input as raw bytes (frames or not) and ends. Each message the read
// step returns goes to a Room, as the read loop hands it over; the reads must then end with an
// error, never wait. Nothing may crash, leak or trip a sanitizer.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/detail/hybi13.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "net/connection.h"
#include "net/payload.h"
#include "net/room.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Ws = websocket::stream<beast::test::stream>;

// Below the product's 1 MiB, so that inputs of a few kilobytes reach the refusal of an oversized
// message as well as the messages under it.
constexpr std::size_t kReadLimit = 8 << 10;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "ws_read: %s\n", what);
  std::abort();
}

// The read loop's own steps until a read fails; `ended` tells the caller it did not wait.
asio::awaitable<void> readAll(Ws& ws, net::ReadWatch& watch, net::Room& room, bool& ended) {
  beast::flat_buffer buffer;
  for (;;) {
    const net::ReadResult result = co_await net::readMessage(ws, buffer, kReadLimit, watch);
    if (!result.ok) break;
    const std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    room.handleLine(text);
  }
  ended = true;
}

// The server's 101 reply to the opening request the client wrote into `peer`: what a server that
// takes no extension answers (Beast's own accept-key arithmetic, so the client checks it as usual).
std::string switchingProtocols(const std::string& request) {
  constexpr std::string_view kKey = "Sec-WebSocket-Key: ";
  const std::size_t at = request.find(kKey);
  if (at == std::string::npos) die("the opening request has no key");
  const std::size_t from = at + kKey.size();
  websocket::detail::sec_ws_accept_type accept;
  websocket::detail::make_sec_ws_accept(accept,
                                        request.substr(from, request.find("\r\n", from) - from));
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         std::string(accept.data(), accept.size()) + "\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context ioc;
  Ws client(ioc);
  beast::test::stream peer(ioc);
  client.next_layer().connect(peer);

  // The handshake, in memory: the client as the product opens it, the peer's reply canned.
  net::ReadWatch watch;
  net::setClientOptions(client);
  client.control_callback([&watch](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) watch.closeReceived = true;
  });
  bool handshaken = false;
  client.async_handshake("127.0.0.1:57002", "/ws", [&](beast::error_code ec) { handshaken = !ec; });
  ioc.poll();
  ioc.restart();
  const std::string reply = switchingProtocols(peer.str());
  peer.clear();
  peer.write_some(asio::buffer(reply));
  ioc.poll();
  ioc.restart();
  if (!handshaken) die("in-memory handshake failed");

  // The peer's bytes, then the end of what it sends (its reading side stays open for our pongs
  // and close reply): every read past them fails at once.
  peer.write_some(asio::buffer(data, size));
  client.next_layer().close_remote();

  net::Room room([](const std::string&, const net::Payload& p) { (void)net::encodePayload(p); },
                 std::chrono::milliseconds(0), [] {});
  bool ended = false;
  asio::co_spawn(ioc, readAll(client, watch, room, ended), asio::detached);
  ioc.run();
  ioc.restart();
  if (!ended) die("the read did not end after the peer's bytes ran out");
  (void)net::encodePayload(room.Snapshot().RoomInfo);
  return 0;
}
