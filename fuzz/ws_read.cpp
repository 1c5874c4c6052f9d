// The WebSocket read step on arbitrary bytes from the peer. Our client end and a peer meet over
// Beast's in-memory stream (no socket, no name lookup); after the handshake the peer's side holds
// the input as raw bytes (frames or not) and then ends. Each message the read step returns goes to
// a Room, as the read loop hands it over; the reads must then end with an error, never wait.
// Nothing may crash, leak or trip a sanitizer.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static asio::io_context ioc;
  Ws client(ioc);
  websocket::stream<beast::test::stream> peer(ioc);
  client.next_layer().connect(peer.next_layer());

  // The handshake, in memory: both ends as the product and a server would do it.
  net::ReadWatch watch;
  net::setClientOptions(client);
  client.control_callback([&watch](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::close) watch.closeReceived = true;
  });
  bool accepted = false, handshaken = false;
  peer.async_accept([&](beast::error_code ec) { accepted = !ec; });
  client.async_handshake("127.0.0.1:57002", "/ws", [&](beast::error_code ec) { handshaken = !ec; });
  ioc.run();
  ioc.restart();
  if (!accepted || !handshaken) die("in-memory handshake failed");

  // The peer's bytes, then the end of what it sends (its reading side stays open for our pongs
  // and close reply): every read past them fails at once.
  peer.next_layer().write_some(asio::buffer(data, size));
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
