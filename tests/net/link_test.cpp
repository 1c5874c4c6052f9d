// The server link against a real WebSocket peer on loopback: the wire, keepalive, closes,
// registration and shutdown.
#include <gtest/gtest.h>

#ifdef _WIN32
// winsock2.h first: windows.h would otherwise bring the older winsock.h, which clashes with it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
// clang-format on
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "config/config.h"
#include "link_peer.h"
#include "netns.h"

namespace linktest {
// g++ says a sanitizer is on with __SANITIZE_*__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_BUILD
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZED_BUILD
#endif
#endif

namespace {

// Data messages rebuilt from frames; control frames between fragments are skipped.
struct Message {
  std::string text;
  std::vector<std::size_t> frameSizes;
  Clock::time_point at;
};
std::vector<Message> messagesOf(const std::vector<Frame>& frames) {
  std::vector<Message> out;
  Message current;
  for (const auto& f : frames) {
    if (f.opcode >= 8) continue;
    current.text += f.payload;
    current.frameSizes.push_back(f.payload.size());
    if (f.fin) {
      current.at = f.at;
      out.push_back(std::move(current));
      current = {};
    }
  }
  return out;
}

bool hasLineStartingWith(const LogCapture& log, const std::string& level,
                         const std::string& prefix) {
  for (const auto& l : log.lines())
    if (l.level == level && l.msg.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(Link, IdleManagerSendsNothingAndStopsAtOnce) {
  useConfig("idle", 0);
  LogCapture log;
  Events events;
  net::Manager m(events.sink(), fastOptions());
  const Error e = m.SendJSON(nlohmann::json{{"cmd", "X"}});
  EXPECT_EQ(e.message(), "not connected");
  EXPECT_TRUE(log.lines().empty()) << log.dump();
  EXPECT_FALSE(m.Snapshot().Connected);
  m.Close();
  m.Run();  // returns at once: closed before it started
  EXPECT_TRUE(events.all().empty());
}

// One connection seen byte by byte: the opening request, registration, frame sizes, pings,
// concurrent senders, an unencodable value, and the silent drop on Close.
TEST(Link, WireOfOneConnection) {
  std::string why;
  ASSERT_TRUE(testnet::addLanAddress("192.168.1.23/24", &why)) << why;
  std::mutex mu;
  std::vector<Frame> frames;
  http::request<http::string_body> request;
  Clock::time_point opened;
  std::atomic<bool> peerDone{false};
  Peer peer([&](tcp::socket& s, int index) {
    if (index > 0) return;
    auto req = acceptHandshake(s);
    {
      std::lock_guard lock(mu);
      request = req;
      opened = Clock::now();
    }
    for (Frame f; readFrame(s, f);) {
      std::lock_guard lock(mu);
      frames.push_back(f);
    }
    peerDone = true;
  });
  useConfig("wire", peer.port());
  LogCapture log;
  Events events;
  RunningClient client(events);
  net::Manager& m = client.manager();
  auto messages = [&] {
    std::lock_guard lock(mu);
    return messagesOf(frames);
  };

  ASSERT_TRUE(waitUntil([&] { return !messages().empty(); }, 3s)) << log.dump();
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(request.target(), "/ws");
    EXPECT_EQ(request[http::field::host], "127.0.0.1:" + std::to_string(peer.port()));
    for (auto field : {http::field::origin, http::field::sec_websocket_extensions,
                       http::field::sec_websocket_protocol, http::field::cookie}) {
      EXPECT_EQ(request.count(field), 0u) << to_string(field);
    }
  }
  const Message registration = messages().front();
  EXPECT_EQ(registration.text, R"({"clientId":"PC-23","cmd":"CLIENT_REGISTER","computerName":")" +
                                   std::string(testnet::kHostName) +
                                   R"(","ip":"192.168.1.23","machineNo":"23"})");
  const auto established = events.all();
  ASSERT_FALSE(established.empty());
  EXPECT_EQ(established[0].name, "connection-established");
  EXPECT_EQ(established[0].payload,
            R"({"serverAddr":"ws://127.0.0.1:)" + std::to_string(peer.port()) + R"(/ws"})");
  EXPECT_LE(established[0].at, registration.at);
  EXPECT_TRUE(m.Snapshot().Connected);

  // A long message goes out whole, in frames of at most 4096 payload bytes.
  const nlohmann::ordered_json longValue = {{"cmd", "LONG"}, {"pad", std::string(10000, 'a')}};
  EXPECT_FALSE(m.SendJSON(longValue));
  // Concurrent senders: every message whole, each sender's in its order.
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&m, t] {
      for (int n = 0; n < kEach; ++n) EXPECT_FALSE(m.SendJSON(nlohmann::json{{"t", t}, {"n", n}}));
    });
  }
  for (auto& s : senders) s.join();
  // Text that is not UTF-8 cannot be encoded; the connection stays up.
  const Error bad = m.SendJSON(nlohmann::json{{"bad", std::string("\xff\xfe")}});
  EXPECT_TRUE(bad);
  EXPECT_TRUE(hasLineStartingWith(log, "error", "JSON 序列化失败: ")) << log.dump();
  EXPECT_FALSE(m.SendJSON(nlohmann::json{{"cmd", "LAST"}}));

  ASSERT_TRUE(waitUntil([&] { return messages().size() == 3 + kThreads * kEach; }, 3s))
      << messages().size();
  const auto all = messages();
  EXPECT_EQ(all[1].text, longValue.dump());
  EXPECT_GE(all[1].frameSizes.size(), 3u);
  for (auto size : all[1].frameSizes) EXPECT_LE(size, 4096u);
  std::vector<int> nextOf(kThreads, 0);
  for (std::size_t i = 2; i + 1 < all.size(); ++i) {
    const auto v = nlohmann::json::parse(all[i].text);
    const int t = v["t"];
    EXPECT_EQ(v["n"], nextOf[t]++);
    EXPECT_EQ(all[i].frameSizes.size(), 1u);
  }
  EXPECT_EQ(all.back().text, R"({"cmd":"LAST"})");

  // Keepalive pings: empty, the first one period after the opening.
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard lock(mu);
        return std::count_if(frames.begin(), frames.end(), [](auto& f) { return f.opcode == 9; }) >=
               2;
      },
      2s));
  {
    std::lock_guard lock(mu);
    const auto ping =
        std::find_if(frames.begin(), frames.end(), [](auto& f) { return f.opcode == 9; });
    EXPECT_TRUE(ping->payload.empty());
    EXPECT_GE(ping->at - opened, fastOptions().pingPeriod - 20ms);
  }

  const std::string url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/ws";
  EXPECT_EQ(log.count("info", "连接中控端: " + url + " (来源: 配置文件)"), 1) << log.dump();
  EXPECT_EQ(log.count("info", "注册请求已发送 (尝试 1/3)"), 1);
  EXPECT_FALSE(hasLineStartingWith(log, "info", "已保存服务器地址到配置文件"));

  // Close: no close frame, one "connection-lost", the run loop ends promptly and logs nothing
  // more; again: nothing.
  const auto closedAt = Clock::now();
  const auto returnedAt = client.closeAndJoin();
  EXPECT_LT(returnedAt - closedAt, 1s);
  ASSERT_TRUE(waitUntil([&] { return peerDone.load(); }, 2s));
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](auto& f) { return f.opcode == 8; }));
  }
  EXPECT_EQ(events.count("connection-lost"), 1);
  EXPECT_EQ(events.all().back().payload, "null");
  EXPECT_FALSE(m.Snapshot().Connected);
  EXPECT_FALSE(hasLineStartingWith(log, "warning", "读取错误: ")) << log.dump();
  EXPECT_EQ(log.count("warning", "连接断开，1秒后重连..."), 0);
  const auto linesBefore = log.lines().size();
  const auto eventsBefore = events.all().size();
  m.Close();
  m.closeConnection();
  EXPECT_EQ(log.lines().size(), linesBefore);
  EXPECT_EQ(events.all().size(), eventsBefore);
  EXPECT_EQ(config::GetServerAddr().port, peer.port());
  EXPECT_EQ(m.SendJSON(nlohmann::json::object()).message(), "not connected");
}

// A peer that answers pings keeps the link well past the read deadline; its own pings are
// answered with the same payload.
TEST(Link, PeerThatAnswersPingsStaysConnected) {
  std::mutex mu;
  std::vector<std::string> pongs;
  std::atomic<int> pings{0};
  Peer peer([&](tcp::socket& s, int) {
    websocket::stream<tcp::socket&> ws(s);
    ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping) ++pings;  // answered by the stream itself
      std::lock_guard lock(mu);
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
    });
    boost::system::error_code ec;
    ws.accept(ec);
    ws.ping("hb-1", ec);
    for (beast::flat_buffer b; !ec; b.clear()) ws.read(b, ec);
  });
  useConfig("answers", peer.port());
  LogCapture log;
  Events events;
  // A deadline twelve ping periods long: a pong later than that is no loaded machine's delay.
  auto options = fastOptions();
  options.readDeadline = 3s;
  RunningClient client(events, options);
  ASSERT_TRUE(events.waitFor("connection-established", 1, 3s));
  // The client's own pings mark its time: this many span two read deadlines.
  const int spanning = static_cast<int>(2 * options.readDeadline / options.pingPeriod) + 1;
  ASSERT_TRUE(waitUntil([&] { return pings >= spanning || events.count("connection-lost") > 0; },
                        4 * spanning * options.pingPeriod))
      << "pings seen: " << pings;
  EXPECT_EQ(events.count("connection-lost"), 0) << log.dump();
  EXPECT_TRUE(client.manager().Snapshot().Connected);
  std::lock_guard lock(mu);
  EXPECT_EQ(pongs, std::vector<std::string>{"hb-1"});
}

// A peer that never answers pings is dropped at the read deadline, although it keeps sending
// data and pings of its own.
TEST(Link, PeerThatNeverAnswersPingsIsDroppedAtTheDeadline) {
  auto options = fastOptions();
  options.readDeadline = 1500ms;
  // The peer sends for far longer than the deadline and the slack below: a client whose
  // deadline its data moved would outlive both.
  constexpr auto kSending = 20s, kSlack = 8s;
  std::atomic<int> sent{0};
  Peer peer([&](tcp::socket& s, int index) {
    if (index > 0) return;
    acceptHandshake(s);
    for (int i = 0; i < kSending / 50ms; ++i) {  // bounded
      if (!writeFrame(s, 1, R"({"cmd":"NOISE"})") || !writeFrame(s, 9, "x")) return;
      ++sent;
      std::this_thread::sleep_for(50ms);
    }
  });
  useConfig("silent", peer.port());
  LogCapture log;
  Events events;
  RunningClient client(events, options);
  ASSERT_TRUE(events.waitFor("connection-established", 1, 3s));
  ASSERT_TRUE(events.waitFor("connection-lost", 1, options.readDeadline + kSlack)) << log.dump();
  const auto all = events.all();
  const auto lived = all[1].at - all[0].at;
  std::printf(
      "dropped %lld ms after the opening (deadline %lld ms)\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(lived).count()),
      static_cast<long long>(options.readDeadline.count()));
  EXPECT_GE(lived, options.readDeadline - 20ms);
  EXPECT_LT(lived, options.readDeadline + kSlack);
  EXPECT_GT(sent.load(), 5);
  EXPECT_EQ(log.count("warning", "读取错误: i/o timeout"), 1) << log.dump();
  EXPECT_TRUE(log.waitFor("warning", "连接断开，1秒后重连...", 1s));
}

// A close frame from the peer: the log line by status, the reply's status, one
// "connection-lost", and the next attempt one reconnect delay after the loss is noticed.
TEST(Link, CloseFromThePeer) {
  struct Case {
    websocket::close_code code;
    std::string level, msg;
  };
  const std::vector<Case> cases = {
      {websocket::close_code::normal, "warning", "连接已关闭"},
      {websocket::close_code::going_away, "warning", "连接已关闭"},
      {websocket::close_code::policy_error, "warning", "读取错误: close 1008: bye"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    std::atomic<int> reply{-1};
    std::mutex mu;
    Clock::time_point closedAt;
    Peer peer([&](tcp::socket& s, int index) {
      websocket::stream<tcp::socket&> ws(s);
      boost::system::error_code ec;
      ws.accept(ec);
      beast::flat_buffer b;
      ws.read(b, ec);  // the registration
      if (index == 0) {
        {
          std::lock_guard lock(mu);
          closedAt = Clock::now();
        }
        ws.close(websocket::close_reason(c.code, "bye"), ec);
        reply = static_cast<int>(ws.reason().code);
        return;
      }
      while (!ec) ws.read(b, ec);
    });
    useConfig("close", peer.port());
    LogCapture log;
    Events events;
    RunningClient client(events);
    ASSERT_TRUE(events.waitFor("connection-established", 2, 4s)) << log.dump();
    EXPECT_EQ(reply.load(), static_cast<int>(c.code));
    EXPECT_EQ(log.count(c.level, c.msg), 1) << log.dump();
    EXPECT_EQ(log.count("warning", "连接断开，1秒后重连..."), 1);
    const auto all = events.all();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[1].name, "connection-lost");
    EXPECT_EQ(all[1].payload, "null");
    EXPECT_EQ(all[2].name, "connection-established");
    const auto accepted = peer.acceptTimes();
    ASSERT_EQ(accepted.size(), 2u);
    std::lock_guard lock(mu);
    const auto gap = accepted[1] - closedAt;
    EXPECT_GE(gap, fastOptions().reconnectDelay);
    EXPECT_LT(gap, fastOptions().reconnectDelay + 1500ms);
  }
}

// A handler that throws costs only its own message, with a line saying what was thrown; the
// connection reads on.
TEST(Link, AHandlerThatThrowsDropsOnlyItsMessage) {
  Peer peer([&](tcp::socket& s, int index) {
    if (index > 0) return;
    websocket::stream<tcp::socket&> ws(s);
    boost::system::error_code ec;
    ws.accept(ec);
    beast::flat_buffer b;
    ws.read(b, ec);  // the registration
    ws.text(true);
    for (const std::string cmd : {"AC_ADJUST_ACK", "AC_POWER_ACK", "AC_MODE_ACK"}) {
      ws.write(asio::buffer(R"({"cmd":")" + cmd + R"("})"), ec);
    }
    while (!ec) ws.read(b, ec);
  });
  useConfig("throws", peer.port());
  LogCapture log;
  Events events;
  net::Manager m(
      [sink = events.sink()](const std::string& name, const net::Payload& payload) {
        if (name == "adjust-ack") throw std::runtime_error("no page to take it");
        if (name == "power-ack") throw 42;
        sink(name, payload);
      },
      fastOptions());
  std::thread run([&] { m.Run(); });
  const bool third = events.waitFor("mode-ack", 1, 4s);
  const int lost = events.count("connection-lost");
  m.Close();
  run.join();
  ASSERT_TRUE(third) << log.dump();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(log.count("warning", "处理消息失败: no page to take it"), 1) << log.dump();
  EXPECT_EQ(log.count("warning", "处理消息失败: 未知异常"), 1) << log.dump();
}

// Close cuts short whatever the run loop awaits: a search nobody answers, an opening the peer
// never completes, the pause after a failed one. Nothing is logged or stored after it.
TEST(Link, CloseEndsEveryStateAtOnce) {
  asio::io_context io;
  tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});  // never accepts, never answers
  const int silentPort = silent.local_endpoint().port();
  int refusedPort = 0;
  {
    tcp::acceptor gone(io, {asio::ip::address_v4::loopback(), 0});
    refusedPort = gone.local_endpoint().port();
  }
  // Where the search's datagram lands: once it is here, the client waits for a reply.
  asio::ip::udp::socket searched(io, {asio::ip::address_v4::loopback(), 57001});
  auto readable = [](auto fd) {
#ifdef _WIN32
    WSAPOLLFD p{fd, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, 0) > 0;
#else
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
#endif
  };
  struct Row {
    const char* state;
    int port;
    std::string reached;           // the start of the line that shows the state was entered
    std::function<bool()> inside;  // true once the client waits inside that state
  };
  const std::string silentUrl = "ws://127.0.0.1:" + std::to_string(silentPort) + "/ws";
  const Row rows[] = {
      {"searching", 0, "配置文件无服务器地址，尝试UDP发现...",
       [&] { return readable(searched.native_handle()); }},
      // The connection sits in the silent listener's queue: the client awaits the handshake.
      {"opening", silentPort, "连接中控端: " + silentUrl,
       [&] { return readable(silent.native_handle()); }},
      // The line is the last thing before the pause.
      {"pausing after a failed opening", refusedPort, "WebSocket 连接失败: ", [] { return true; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    useConfig("close-" + std::to_string(row.port), row.port);
    LogCapture log;
    Events events;
    auto options = fastOptions();
    options.discovery = {};  // the real 3 s search
    options.openTimeout = 5s;
    options.reconnectDelay = 3s;
    RunningClient client(events, options);
    ASSERT_TRUE(waitUntil(
        [&] {
          return hasLineStartingWith(log, "error", row.reached) ||
                 hasLineStartingWith(log, "info", row.reached);
        },
        3s))
        << log.dump();
    ASSERT_TRUE(waitUntil(row.inside, 3s)) << log.dump();
    const auto lines = log.lines().size();
    const auto closedAt = Clock::now();
    const auto returnedAt = client.closeAndJoin();
    EXPECT_LT(returnedAt - closedAt, 1s);
    EXPECT_EQ(log.lines().size(), lines) << log.dump();
    EXPECT_EQ(config::GetServerAddr().port, row.port) << "nothing stored";
    EXPECT_EQ(events.count("connection-established"), 0);
  }
}

// Resident memory of this process, in bytes.
long residentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.WorkingSetSize);
#else
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

// A message over the read limit ends the connection like a read error, is never handled, and
// leaves no memory behind; a large message under the limit is still taken.
TEST(Link, MessageOverTheReadLimitEndsTheConnection) {
  constexpr int kOversized = 6;
  const std::string settings = R"({"cmd":"AC_SETTINGS_UPDATE","minTemp":16,"pad":")";
  const std::string big = settings + std::string(2 << 20, 'x') + "\"}";
  const std::string nearLimit = settings + std::string(900 << 10, 'y') + "\"}";
  Peer peer([&](tcp::socket& s, int index) {
    acceptHandshake(s);
    if (index == 0 && !writeFrame(s, 1, nearLimit)) return;
    if (index < kOversized) {
      writeFrame(s, 1, big);
    }
    for (Frame f; readFrame(s, f);) {
    }
  });
  useConfig("limit", peer.port());
  LogCapture log;
  Events events;
  RunningClient client(events);
  ASSERT_TRUE(events.waitFor("connection-established", 2, 5s)) << log.dump();
  const long warm = residentBytes();
  ASSERT_TRUE(events.waitFor("connection-established", kOversized + 1, 20s)) << log.dump();
  EXPECT_EQ(events.count("settings-update"), 1) << "only the message under the limit is handled";
  EXPECT_EQ(
      log.count("warning", "读取错误: The WebSocket message exceeded the locally configured limit"),
      kOversized)
      << log.dump();
#if !defined(SANITIZED_BUILD)
  // (Not under the sanitizers: their allocators hold freed memory back on purpose.)
  EXPECT_LT(residentBytes() - warm, 4L << 20) << "each oversized message's memory is given back";
#else
  (void)warm;
#endif
}

// Three failed registration attempts drop the connection and search again without waiting.
TEST(Link, FailedRegistrationSearchesAgainAtOnce) {
  Peer peer([&](tcp::socket& s, int) {
    websocket::stream<tcp::socket&> ws(s);
    boost::system::error_code ec;
    ws.accept(ec);
    for (beast::flat_buffer b; !ec; b.clear()) ws.read(b, ec);
  });
  useConfig("register", peer.port());
  LogCapture log;
  Events events;
  auto options = fastOptions();
  options.reconnectDelay = 3s;  // a wait would show
  std::atomic<net::Manager*> manager{nullptr};
  std::atomic<int> established{0};
  events.onEvent = [&](const Events::Event& e) {
    // The first connection is dropped before its registration can go out.
    if (e.name != "connection-established" || established++ > 0) return;
    while (!manager.load()) std::this_thread::yield();
    manager.load()->closeConnection();
  };
  std::optional<RunningClient> client;
  client.emplace(events, options);
  manager = &client->manager();
  ASSERT_TRUE(events.waitFor("connection-established", 2, 3s)) << log.dump();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(
        log.count("warning", "注册发送失败 (尝试 " + std::to_string(n) + "/3): not connected"), 1)
        << log.dump();
  }
  EXPECT_EQ(log.count("error", "注册失败，关闭连接"), 1);
  EXPECT_EQ(log.count("warning", "连接断开，1秒后重连..."), 0);
  const auto all = events.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].name, "connection-lost");
  const auto retry = all[2].at - all[0].at;
  EXPECT_GE(retry, 2 * options.registerRetryDelay);
  EXPECT_LT(retry, options.reconnectDelay);
  EXPECT_TRUE(log.waitFor("info", "注册请求已发送 (尝试 1/3)", 2s));
}

}  // namespace
}  // namespace linktest

namespace linktest {
namespace {

// An address found by discovery is stored once the opening succeeded, before registration.
TEST(Link, DiscoveredAddressIsStoredBeforeRegistration) {
  Peer peer([&](tcp::socket& s, int) {
    websocket::stream<tcp::socket&> ws(s);
    boost::system::error_code ec;
    ws.accept(ec);
    for (beast::flat_buffer b; !ec; b.clear()) ws.read(b, ec);
  });
  asio::io_context udpContext;
  asio::ip::udp::socket responder(udpContext,
                                  asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::atomic<bool> stop{false};
  std::thread answering([&] {
    const std::string reply = R"({"type":"RESPONSE","serverIp":"127.0.0.1","wsPort":)" +
                              std::to_string(peer.port()) + "}";
    responder.non_blocking(true);
    for (int i = 0; i < 400 && !stop; ++i) {  // bounded: 4 s at most
      char buf[512];
      asio::ip::udp::endpoint from;
      boost::system::error_code ec;
      responder.receive_from(asio::buffer(buf), from, 0, ec);
      if (!ec) responder.send_to(asio::buffer(reply), from, 0, ec);
      std::this_thread::sleep_for(10ms);
    }
  });
  useConfig("discovered", 0);
  LogCapture log;
  Events events;
  auto options = fastOptions();
  options.discovery.port = responder.local_endpoint().port();
  {
    RunningClient client(events, options);
    EXPECT_TRUE(log.waitFor("info", "注册请求已发送 (尝试 1/3)", 3s)) << log.dump();
  }
  stop = true;
  answering.join();

  const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
  const auto lines = log.lines();
  auto indexOf = [&](const std::string& msg) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].msg == msg) return static_cast<int>(i);
    return -1;
  };
  const int opening = indexOf("连接中控端: ws://" + hostPort + "/ws (来源: UDP发现)");
  const int stored = indexOf("已保存服务器地址到配置文件: " + hostPort);
  const int registered = indexOf("注册请求已发送 (尝试 1/3)");
  EXPECT_GE(opening, 0) << log.dump();
  EXPECT_GT(stored, opening);
  EXPECT_GT(registered, stored);
  EXPECT_EQ(config::GetServerAddr().host, "127.0.0.1");
  EXPECT_EQ(config::GetServerAddr().port, peer.port());
}

}  // namespace
}  // namespace linktest
