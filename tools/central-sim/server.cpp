/*
 * Runs the simulated controller's network side on one event loop: UDP discovery, WebSocket clients
 * on /ws and an optional local control socket, with a JSON line logged to stdout for what happens.
 * start() binds every socket and then spawns one coroutine per listener; each accepted connection
 * gets a coroutine of its own. A client's message goes from serve() through onMessage() to the
 * Room, and the answers come back through queue() to a per-session writer(). Control lines, from
 * the socket or standard input, meet in command(), which hands them to run(). Sessions, room and
 * flags are shared without locks, so everything here must be called on the loop's thread.
 */
#include "server.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <variant>

#include "pong_gate.h"

namespace sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using asio::ip::udp;
using local = asio::local::stream_protocol;

namespace {

// Makes an awaited operation return its error as the first tuple element instead of throwing, so
// the loops below can test it and carry on.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
const auto kStart = std::chrono::steady_clock::now();

Json event(const char* name) {
  Json j = Json::object();
  j["event"] = name;
  return j;
}

std::string endpointText(const auto& ep) {
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

// Codes a peer may put in a close frame (1004-1006 and 1015 are reserved for local use).
bool sendableCloseCode(long code) {
  if (code >= 3000 && code <= 4999) return true;
  return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

// Returns a view into the caller's text, so that text must outlive the result. Line ends are
// stripped only at the back; blank input gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Splits off the first space-separated word.
std::string_view firstWord(std::string_view& s) {
  s = trimmed(s);
  const auto sp = s.find(' ');
  std::string_view word = s.substr(0, sp);
  // Exactly one space is dropped after the word, so further spaces before the next word stay in
  // the rest. "lamp on" gives "lamp" and leaves "on"; the next call gives "on" and leaves nothing;
  // a third gives an empty word, which is how run() notices a missing argument. A tab inside the
  // text does not separate words.
  s = sp == std::string_view::npos ? std::string_view() : s.substr(sp + 1);
  return word;
}

// Long messages (the read-limit checks send megabytes) are logged by their size and first bytes.
constexpr std::size_t kLogTextMax = 64 * 1024;
void putText(Json& line, const std::string& text) {
  if (text.size() <= kLogTextMax) {
    line["text"] = text;
    return;
  }
  // The cut counts bytes and may split a UTF-8 character; logLine() replaces the broken piece when
  // it writes the line. A text of 65536 bytes is still logged whole, one of 70000 shows 200 bytes
  // with "bytes" set to 70000.
  line["text"] = text.substr(0, 200);
  line["bytes"] = text.size();
  line["cut"] = true;
}

// A short wait after a failed accept or receive, so a lasting error cannot spin the loop.
asio::awaitable<void> pause() {
  // The timer suspends only the coroutine that waits on it, so the other loops and sessions go on
  // meanwhile.
  asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
  co_await t.async_wait(kNoThrow);
}

}  // namespace

void logLine(const Json& fields) {
  Json line = Json::object();
  // Milliseconds since program start on the steady clock, so changes to the wall clock do not
  // disturb it. It is set first because the ordered JSON type writes keys in insertion order.
  line["t"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - kStart)
                  .count();
  for (const auto& [k, v] : fields.items()) line[k] = v;
  // Bytes that are not UTF-8 show as U+FFFD rather than making the line unwritable.
  const std::string out = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  // Written in one call and flushed at once, so a program reading this output through a pipe sees
  // each event as it happens, not when a buffer fills.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// State of one WebSocket client. serve() and a running writer() each hold a shared pointer, so a
// session may outlive its entry in sessions_.
struct Server::Session {
  // A queued write: a text message, a binary message, or a close frame with this code.
  using Out = std::variant<std::string, BinaryMessage, std::uint16_t>;

  Session(int id_, beast::tcp_stream&& stream, const bool* swallowPongs)
      : id(id_), ws(std::move(stream), swallowPongs) {}

  int id;
  websocket::stream<PongGate> ws;
  std::deque<Out> queue;
  // True while a writer() runs for this session; queue() relies on it to start no second one.
  bool writing = false;
  // Set by serve() when reading has ended; from then on queue() drops new items and the writer
  // stops.
  bool gone = false;
  std::optional<std::uint16_t> closeSent;
};

Server::Server(asio::io_context& io, Options opts, Room room)
    : io_(io),
      opts_(std::move(opts)),
      room_(std::move(room)),
      udp_(io),
      acceptor_(io),
      control_(io) {
  if (opts_.advertiseIp.empty()) opts_.advertiseIp = "127.0.0.1";
}

Server::~Server() = default;

// Ports are bound before any coroutine is spawned, so an error return leaves no loop running.
Error Server::start() {
  boost::system::error_code ec;
  const auto wsAddr = asio::ip::make_address(opts_.wsBind, ec);
  if (ec) return Error("bad --ws-bind " + opts_.wsBind);
  const auto udpAddr = asio::ip::make_address(opts_.udpBind, ec);
  if (ec) return Error("bad --udp-bind " + opts_.udpBind);

  const tcp::endpoint wsEp(wsAddr, opts_.wsPort);
  acceptor_.open(wsEp.protocol(), ec);
  // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT. Each
  // step is guarded because a later success would clear the first error.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(wsEp, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error(fmt::format("cannot listen on {}: {}", endpointText(wsEp), ec.message()));
  opts_.wsPort = acceptor_.local_endpoint().port();  // the real one when asked for port 0

  const udp::endpoint udpEp(udpAddr, opts_.udpPort);
  udp_.open(udpEp.protocol(), ec);
  if (!ec) udp_.bind(udpEp, ec);
  if (ec) return Error(fmt::format("cannot bind UDP {}: {}", endpointText(udpEp), ec.message()));
  opts_.udpPort = udp_.local_endpoint().port();

  if (!opts_.control.empty()) {
    // Only a leftover socket file is replaced; any other file at that path is an error.
    struct stat st {};
    // A socket file stays behind when its process dies, and bind would then fail. lstat does not
    // follow a symbolic link, so a link to a socket is left alone and bind reports the error.
    if (::lstat(opts_.control.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      ::unlink(opts_.control.c_str());
    control_.open(local(), ec);
    if (!ec) control_.bind(local::endpoint(opts_.control), ec);
    if (!ec) control_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error(fmt::format("cannot listen on {}: {}", opts_.control, ec.message()));
    asio::co_spawn(io_, controlAcceptLoop(), asio::detached);
  }

  asio::co_spawn(io_, discoveryLoop(), asio::detached);
  asio::co_spawn(io_, acceptLoop(), asio::detached);
  Json ev = event("listening");
  // With port 0 requested, this event tells a reader which ports the system chose. It is logged
  // after the sockets are bound, so clients may connect as soon as it appears.
  ev["wsPort"] = opts_.wsPort;
  ev["udpPort"] = opts_.udpPort;
  if (!opts_.control.empty()) ev["control"] = opts_.control;
  logLine(ev);
  return {};
}

// May be called repeatedly, by a signal, a control connection or standard input; only the first
// call acts.
void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  boost::system::error_code ec;
  udp_.close(ec);
  acceptor_.close(ec);
  if (control_.is_open()) {
    // Closing the socket does not remove its file, so that is done separately.
    control_.close(ec);
    ::unlink(opts_.control.c_str());
  }
  // Clients get no close frame here, just the end of the TCP connection. Stopping the loop then
  // makes run() return without waiting for the suspended coroutines to finish.
  for (auto& [id, s] : sessions_) beast::get_lowest_layer(s->ws).socket().close(ec);
  io_.stop();
}

// ---- discovery ----

asio::awaitable<void> Server::discoveryLoop() {
  // Larger than any UDP payload over IPv4 (65507 bytes), so a datagram is not cut short.
  std::string buf(65536, '\0');
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await udp_.async_receive_from(asio::buffer(buf), from, kNoThrow);
    // stop() closes the socket, which ends the pending receive; that must end the loop rather than
    // count as an error to retry.
    if (ec == asio::error::operation_aborted || !udp_.is_open()) co_return;
    if (ec) {  // e.g. an ICMP error from an earlier reply
      co_await pause();
      continue;
    }
    const std::string text = buf.substr(0, n);
    Json in = Json::object();
    in["dir"] = "in";
    in["via"] = "udp";
    in["from"] = endpointText(from);
    in["text"] = text;
    logLine(in);

    const Json req = Json::parse(text, nullptr, false);
    // Text that is not JSON parses to a discarded value, which is no object. That test must come
    // first, since value() throws on anything but an object. A missing "type" compares as null and
    // is ignored too.
    if (!req.is_object() || req.value("type", Json()) != "DISCOVER") {
      Json ev = event("ignored");
      ev["via"] = "udp";
      ev["why"] = "not a discovery request";
      logLine(ev);
      continue;
    }
    Json reply = Json::object();
    reply["type"] = "RESPONSE";
    reply["serverIp"] = opts_.advertiseIp;
    reply["wsPort"] = opts_.wsPort;
    reply["kolbrinName"] = "central-sim";
    const std::string out = reply.dump();
    Json logOut = Json::object();
    logOut["dir"] = "out";
    logOut["via"] = "udp";
    logOut["to"] = endpointText(from);
    logOut["text"] = out;
    logLine(logOut);
    co_await udp_.async_send_to(asio::buffer(out), from, kNoThrow);
  }
}

// ---- WebSocket clients ----

asio::awaitable<void> Server::acceptLoop() {
  for (;;) {
    auto [ec, sock] = co_await acceptor_.async_accept(kNoThrow);
    // Tested before the error, because stop() ends the pending accept with an error that must not
    // be retried.
    if (!acceptor_.is_open()) co_return;
    if (ec) {
      co_await pause();  // e.g. out of file descriptors: retry without spinning
      continue;
    }
    asio::co_spawn(io_, serve(std::move(sock)), asio::detached);
  }
}

// Carries one connection from its HTTP request to its end: refuse, check the upgrade, do the
// handshake, read messages until an error, then clean up. Messages are handled one at a time, in
// the order they arrive.
asio::awaitable<void> Server::serve(tcp::socket sock) {
  boost::system::error_code ignored;
  const std::string peer = endpointText(sock.remote_endpoint(ignored));
  // The TCP connection has already been accepted, so the client sees it open and then close with
  // no HTTP answer. Sessions already running are not affected.
  if (refusing_) {
    Json ev = event("refused");
    ev["peer"] = peer;
    logLine(ev);
    sock.close(ignored);
    co_return;
  }

  beast::tcp_stream stream(std::move(sock));
  beast::flat_buffer buf;
  http::request<http::string_body> req;
  // A client that connects and never completes its request is let go after ten seconds.
  stream.expires_after(std::chrono::seconds(10));
  auto [readEc, n] = co_await http::async_read(stream, buf, req, kNoThrow);
  if (readEc) co_return;
  // The WebSocket stream brings its own timeouts, set below; the TCP stream's timer must be off or
  // the two would interfere.
  stream.expires_never();

  const std::string_view target = req.target();
  // The query is left out of the comparison: "/ws?a=1" gives "/ws". With no question mark, find()
  // returns npos and the whole target is kept.
  const std::string_view path = target.substr(0, target.find('?'));
  if (!websocket::is_upgrade(req) || path != "/ws") {
    Json ev = event("rejected");
    ev["peer"] = peer;
    ev["target"] = std::string(target);
    logLine(ev);
    http::response<http::string_body> res{http::status::not_found, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.keep_alive(false);
    res.body() = "not found\n";
    res.prepare_payload();
    co_await http::async_write(stream, res, kNoThrow);
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }

  // The session gets the address of swallowPongs_, not its value, so switching it later also
  // affects clients already connected.
  auto s = std::make_shared<Session>(nextId_++, std::move(stream), &swallowPongs_);
  s->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  s->ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "central-sim"); }));
  // Beast calls this from within a read, so pings show up only while the loop below is reading. It
  // captures the id and not the session pointer, since a stream holding its own session would
  // never be freed.
  s->ws.control_callback([this, id = s->id](websocket::frame_type kind, std::string_view payload) {
    if (kind == websocket::frame_type::close) return;  // logged with the end of the session
    Json ev = event(kind == websocket::frame_type::ping ? "ping" : "pong");
    ev["client"] = id;
    if (!payload.empty()) ev["payload"] = std::string(payload);
    if (kind == websocket::frame_type::ping && swallowPongs_) ev["answered"] = false;
    logLine(ev);
  });
  // The upgrade request has already been read from the stream, so it is passed in instead of being
  // read again.
  auto [acceptEc] = co_await s->ws.async_accept(req, kNoThrow);
  if (acceptEc || stopping_) co_return;

  // Registered only after the handshake, so a broadcast cannot reach a stream that is not yet
  // open.
  sessions_[s->id] = s;
  Json connected = event("client-connected");
  connected["client"] = s->id;
  connected["peer"] = peer;
  logLine(connected);

  beast::flat_buffer in;
  boost::system::error_code endEc;
  for (;;) {
    auto [ec, len] = co_await s->ws.async_read(in, kNoThrow);
    if (ec) {
      endEc = ec;
      break;
    }
    std::string text = beast::buffers_to_string(in.data());
    // Without this the next message would be appended to the previous one.
    in.consume(len);
    Json msg = Json::object();
    msg["dir"] = "in";
    msg["via"] = "ws";
    msg["client"] = s->id;
    if (!s->ws.got_text()) msg["binary"] = true;
    putText(msg, text);
    logLine(msg);
    onMessage(s, text);
  }

  // Set before the cleanup because a writer may be suspended in a write with its own pointer to
  // the session; it sees the flag when it resumes.
  s->gone = true;
  s->queue.clear();
  sessions_.erase(s->id);
  Json gone = event("client-gone");
  gone["client"] = s->id;
  if (s->closeSent) {  // our close frame ended it (the pending read is cancelled, not "closed")
    gone["closeCode"] = *s->closeSent;
    gone["closedBy"] = "server";
  } else if (endEc == websocket::error::closed) {
    gone["closeCode"] = s->ws.reason().code;
    gone["closedBy"] = "client";
  } else {
    // Connections ended by "drop" or "reset" come here too, as no close frame was involved.
    gone["error"] = endEc.message();
  }
  logLine(gone);
}

void Server::onMessage(const SessionPtr& s, const std::string& text) {
  const Reaction r = room_.handle(text);
  if (!r.note.empty()) {
    Json ev = event("ignored");
    ev["client"] = s->id;
    ev["why"] = r.note;
    logLine(ev);
  }
  // The sender is among the broadcast's receivers, so it gets its own reply first and the
  // broadcast after it.
  for (const auto& m : r.reply) sendText(s, m);
  for (const auto& m : r.broadcast) broadcast(m);
}

void Server::sendText(const SessionPtr& s, std::string text) { queue(s, std::move(text)); }

void Server::queue(const SessionPtr& s, Session::Out item) {
  if (s->gone) return;
  s->queue.push_back(std::move(item));
  if (!s->writing) {
    // Set before the coroutine is spawned, so several items queued in a row still share one
    // writer.
    s->writing = true;
    asio::co_spawn(io_, writer(s), asio::detached);
  }
}

// The close waits behind messages already queued, so "send" followed by "close" still puts the
// text out first.
void Server::sendClose(const SessionPtr& s, std::uint16_t code) { queue(s, code); }

void Server::broadcast(const std::string& text) {
  // sessions_ cannot change during this loop: only serve() erases entries, when its read completes
  // in a later turn of the event loop.
  for (auto& [id, s] : sessions_) sendText(s, text);
}

// Writes one queued item at a time: Beast allows a single write in flight per stream.
asio::awaitable<void> Server::writer(SessionPtr s) {
  while (!s->queue.empty() && !s->gone) {
    // Moved out of the queue because the write needs the bytes until it completes, and serve() may
    // clear the queue in the meantime.
    Session::Out item = std::move(s->queue.front());
    s->queue.pop_front();
    const auto* text = std::get_if<std::string>(&item);
    const auto* binary = std::get_if<BinaryMessage>(&item);
    if (text || binary) {
      const std::string& data = text ? *text : binary->data;
      Json out = Json::object();
      out["dir"] = "out";
      out["via"] = "ws";
      out["client"] = s->id;
      if (binary) out["binary"] = true;
      putText(out, data);
      // Logged before the write, so the line tells that sending was begun, not that the message
      // arrived.
      logLine(out);
      // The text or binary mode stays set on the stream, so it is chosen anew for each message.
      s->ws.text(text != nullptr);
      auto [ec, n] = co_await s->ws.async_write(asio::buffer(data), kNoThrow);
      if (ec) break;
    } else {
      const auto code = std::get<std::uint16_t>(item);
      Json ev = event("close-sent");
      ev["client"] = s->id;
      ev["code"] = code;
      logLine(ev);
      // Set before waiting, because the close can end serve()'s pending read first, and serve()
      // uses this to name the server as the closer.
      s->closeSent = code;
      co_await s->ws.async_close(websocket::close_reason(code), kNoThrow);
      break;  // nothing more goes out after a close frame
    }
  }
  // Nothing suspends between finding the queue empty and this line, so no item can slip in
  // unnoticed; the next queue() call starts a new writer.
  s->writing = false;
}

// ---- control channel ----

asio::awaitable<void> Server::controlAcceptLoop() {
  for (;;) {
    auto [ec, sock] = co_await control_.async_accept(kNoThrow);
    if (!control_.is_open()) co_return;
    if (ec) {
      co_await pause();
      continue;
    }
    asio::co_spawn(io_, controlConnection(std::move(sock)), asio::detached);
  }
}

asio::awaitable<void> Server::controlConnection(local::socket sock) {
  std::string data;
  for (;;) {
    // A read may bring in more than one line, so data is kept between rounds. With "drop\nquit\n"
    // n is 5: the line is "drop" and "quit\n" remains for the next round.
    auto [ec, n] =
        co_await asio::async_read_until(sock, asio::dynamic_buffer(data, 1 << 20), '\n', kNoThrow);
    if (ec && data.empty()) co_return;
    // A last line without its newline still counts once the peer has finished sending.
    const std::size_t take = ec ? data.size() : n;
    const std::string line = data.substr(0, ec ? take : take - 1);
    data.erase(0, take);
    const std::string reply = command(line, "socket") + "\n";
    co_await asio::async_write(sock, asio::buffer(reply), kNoThrow);
    if (quitRequested_) stop();
    if (stopping_ || ec) co_return;
  }
}

// Common entry for both command sources. Standard input is read on another thread, which must post
// its lines to the loop rather than call this directly.
std::string Server::command(std::string_view line, const char* via) {
  std::string_view rest = line;
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  const std::string_view verb = firstWord(rest);
  std::string reply = run(verb, rest);
  Json ev = event("control");
  ev["via"] = via;
  ev["line"] = std::string(line);
  ev["reply"] = reply;
  logLine(ev);
  if (verb == "quit") quitRequested_ = true;  // the caller stops once its reply is out
  return reply;
}

// Verbs that act on connections or flags return at once. Those that may change the room fill err
// and push instead and go on to the end, where the push is broadcast if there was no error.
std::string Server::run(std::string_view verb, std::string_view rest) {
  const auto parseObject = [](std::string_view text, Json* out) -> bool {
    *out = Json::parse(text, nullptr, false);
    return !out->is_discarded() && out->is_object();
  };
  std::string push;
  Error err;
  Json fields;
  if (verb == "send") {
    broadcast(std::string(rest));  // exactly as given, valid JSON or not
    return "ok";
  }
  if (verb == "send-binary") {
    for (auto& [id, s] : sessions_) queue(s, BinaryMessage{std::string(rest)});
    return "ok";
  }
  if (verb == "send-long") {
    // A JSON object of an unknown kind, padded to exactly this many bytes.
    const std::string arg(trimmed(rest));
    const std::string head = R"({"cmd":"PADDING","pad":")", tail = R"("})";
    char* end = nullptr;
    const long long bytes = std::strtoll(arg.c_str(), &end, 10);
    // The head has 24 bytes and the tail 2, so 26 is the least: "send-long 26" has an empty pad
    // and "send-long 30" gets four letters.
    const auto least = static_cast<long long>(head.size() + tail.size());
    // Trailing characters such as "30x" are refused. A number too large for the type comes back as
    // its maximum, which the upper bound rejects.
    if (arg.empty() || *end != '\0' || bytes < least || bytes > (64LL << 20))
      return fmt::format("error: send-long needs a size from {} to 67108864", least);
    std::string text = head;
    text.append(static_cast<std::size_t>(bytes - least), 'a');
    text += tail;
    broadcast(text);
    return "ok";
  }
  if (verb == "push-status" || verb == "settings" || verb == "light-settings") {
    if (!parseObject(rest, &fields)) return fmt::format("error: {} needs a JSON object", verb);
    err = verb == "push-status" ? room_.pushStatus(fields, &push)
          : verb == "settings"  ? room_.settingsUpdate(fields, &push)
                                : room_.lightSettingsUpdate(fields, &push);
  } else if (verb == "light") {
    const std::string id(firstWord(rest));
    const std::string state(firstWord(rest));
    // Words left over after the last argument are an error, not ignored.
    if (id.empty() || (state != "on" && state != "off") || !trimmed(rest).empty())
      return "error: usage: light <entity_id> <on|off>";
    err = room_.setLight(id, state, &push);
  } else if (verb == "freshair") {
    const std::string id(firstWord(rest));
    const std::string state(firstWord(rest));
    const std::string fanMode(firstWord(rest));
    if (id.empty() || state.empty() || fanMode.empty() || !trimmed(rest).empty())
      return "error: usage: freshair <entity_id> <state> <fanMode>";
    err = room_.setFreshAir(id, state, fanMode, &push);
  } else if (verb == "mapping-changed") {
    push = R"({"cmd":"MAPPING_CHANGED"})";
  } else if (verb == "scenario") {
    Room next;
    // Loaded into a separate Room first, so a failed load leaves the current one in place.
    // Connected clients stay connected and are sent nothing.
    if (Error e = loadScenario(std::string(trimmed(rest)), &next)) return "error: " + e.message();
    room_ = std::move(next);
    return "ok";
  } else if (verb == "close") {
    const std::string arg(trimmed(rest));
    char* end = nullptr;
    const long code = std::strtol(arg.c_str(), &end, 10);
    // The range is checked before the code is narrowed to 16 bits, where 66536 would turn into
    // 1000.
    if (arg.empty() || *end != '\0' || !sendableCloseCode(code))
      return "error: close needs a close code a peer may send (1000-1003, 1007-1014, 3000-4999)";
    for (auto& [id, s] : sessions_) sendClose(s, static_cast<std::uint16_t>(code));
    return "ok";
  } else if (verb == "stop-pong" || verb == "start-pong") {
    // The pings are still read and logged; PongGate looks at this flag on each write and drops the
    // pong.
    swallowPongs_ = verb == "stop-pong";
    return "ok";
  } else if (verb == "drop") {
    boost::system::error_code ec;
    for (auto& [id, s] : sessions_) beast::get_lowest_layer(s->ws).socket().close(ec);
    return "ok";
  } else if (verb == "reset") {
    // An abortive close: the client's read fails with the system's "connection reset" error, as
    // when a router or the controller's machine drops the connection, rather than an end of file.
    boost::system::error_code ec;
    for (auto& [id, s] : sessions_) {
      auto& socket = beast::get_lowest_layer(s->ws).socket();
      // Zero linger makes close send a reset, so it has to be set before closing.
      socket.set_option(asio::socket_base::linger(true, 0), ec);
      socket.close(ec);
    }
    return "ok";
  } else if (verb == "refuse") {
    const std::string_view arg = trimmed(rest);
    if (arg != "on" && arg != "off") return "error: usage: refuse on|off";
    refusing_ = arg == "on";
    return "ok";
  } else if (verb == "quit") {
    // Nothing stops here: command() sets quitRequested_, and its caller stops the server
    // afterwards.
    return "ok";
  } else if (verb.empty()) {
    return "error: empty command";
  } else {
    return fmt::format("error: unknown command {}", verb);
  }
  if (err) return "error: " + err.message();
  broadcast(push);
  return "ok";
}

// A bare file name that is not found as given is looked up beside the first scenario.
Error Server::loadScenario(const std::string& path, Room* room) const {
  namespace fs = std::filesystem;
  if (path.empty()) return Error("usage: scenario <file>");
  std::error_code ec;
  fs::path p(path);
  // The path is tried from the working directory first. With a first scenario of "demo/a.json",
  // "b.json" then becomes "demo/b.json"; an absolute path is passed on unchanged.
  if (!fs::exists(p, ec) && p.is_relative()) p = fs::path(opts_.scenario).parent_path() / p;
  return Room::load(p.string(), room);
}

}  // namespace sim
