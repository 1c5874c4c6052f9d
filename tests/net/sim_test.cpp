// The real central-sim process, driven over loopback inside the test's private namespace with a
// real UDP socket, a Beast WebSocket client and its control socket.
#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_process.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;
using namespace std::chrono_literals;
using simtest::Sim;

// A WebSocket client whose every operation is bounded in time.
class Client {
 public:
  // Connects to ws://127.0.0.1:port<path>; empty error text on success.
  std::string open(unsigned short port, const std::string& path = "/ws") {
    // Stands until a handler overwrites it, so an open whose handlers never run is reported as an
    // error and not as the empty text of success.
    boost::system::error_code result = asio::error::timed_out;
    auto& tcp = beast::get_lowest_layer(ws_);
    // The handshake is started from inside the connect handler, so both steps share the single
    // three-second run() below. A failed connect queues nothing more and run() returns at once
    // with that error in result.
    tcp.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](auto ec) {
      if (ec) {
        result = ec;
        return;
      }
      ws_.async_handshake("127.0.0.1", path, [&](auto ec2) { result = ec2; });
    });
    run(3s);
    return result ? result.message() : "";
  }

  // The next data message, or nothing when none arrives in time or the connection ended.
  std::optional<json> next(std::chrono::milliseconds timeout = 3s) {
    // One call reads one whole message. Bytes of a following message stay in the stream's own
    // buffer, so this local one can be dropped without losing data.
    beast::flat_buffer buf;
    std::optional<json> out;
    lastError_ = asio::error::timed_out;
    ws_.async_read(buf, [&](auto ec, size_t) {
      lastError_ = ec;
      // Parsing has exceptions turned off: text that is not JSON gives a discarded value, yet out
      // is still filled. A non-empty return therefore means that a message arrived, not that it
      // was valid JSON.
      if (!ec) out = json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
    });
    run(timeout);
    return out;
  }

  void send(const json& j) { sendText(j.dump()); }
  void sendText(const std::string& text) {
    // asio::buffer only refers to the text, so the write has to finish inside this call, before
    // the caller's string goes away; send() passes a temporary. The write's error is ignored, and
    // a broken connection shows up in the following next().
    ws_.async_write(asio::buffer(text), [](auto, size_t) {});
    run(2s);
  }
  void ping(const char* payload = "") {
    ws_.async_ping(payload, [](auto) {});
    run(2s);
  }
  // Beast calls this callback while a read is in progress. A pong that has already arrived is
  // therefore not counted until next() is called.
  void onControl(std::function<void(websocket::frame_type)> f) {
    ws_.control_callback([f](websocket::frame_type k, beast::string_view) { f(k); });
  }

  // Set by next() alone: open(), send() and ping() leave it as it was.
  boost::system::error_code lastError() const { return lastError_; }
  websocket::close_reason closeReason() const { return ws_.reason(); }

 private:
  // Runs the handlers until the pending work finishes or the time is up; then cancels it.
  void run(std::chrono::milliseconds timeout) {
    // An io_context that ran out of work stays stopped, and further runs would return immediately
    // without this restart.
    io_.restart();
    io_.run_for(timeout);
    // Not stopped after run_for means that the time ran out with an operation still pending.
    // Cancelling it and running for up to one more second lets its handler finish with an error
    // while the locals it captured by reference still exist.
    if (!io_.stopped()) {
      beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(1s);
    }
  }

  // Declared before ws_, which is built from it, and so also destroyed after it. Swapping the two
  // would break both.
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  boost::system::error_code lastError_;
};

// nlohmann::json keeps object keys sorted, so dump() gives the same text each time.
// EveryScenarioRegisters relies on this when it looks for the exact text in the sim's log.
json registration() {
  return {{"clientId", "PC-1"},
          {"cmd", "CLIENT_REGISTER"},
          {"computerName", "pc001"},
          {"ip", "127.0.0.1"},
          {"machineNo", "1"}};
}

// Connects and registers; returns the acknowledgement.
json connectAndRegister(Sim& sim, Client& c) {
  // EXPECT rather than ASSERT, because a gtest ASSERT can be used only in a function returning
  // void. When no acknowledgement comes, the result is a null JSON value.
  EXPECT_EQ(c.open(sim.wsPort), "");
  c.send(registration());
  auto ack = c.next();
  return ack ? *ack : json();
}

TEST(CentralSim, AnswersDiscoveryWithItsWebSocketPort) {
  Sim sim("ac-only.json");
  ASSERT_NE(sim.udpPort, 0);
  asio::io_context io;
  asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  const std::string request = R"({"type":"DISCOVER","version":"1.0"})";
  s.send_to(asio::buffer(request), {asio::ip::make_address("127.0.0.1"), sim.udpPort});

  // receive() below blocks without limit, so poll first bounds the wait for the reply to three
  // seconds.
  pollfd pfd{s.native_handle(), POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 3000), 1) << "no discovery reply";
  char buf[2048];
  const size_t n = s.receive(asio::buffer(buf));
  // Compared as text, not as parsed JSON, so the order of the keys and the absence of spaces count
  // too.
  EXPECT_EQ(std::string(buf, n), R"({"type":"RESPONSE","serverIp":"127.0.0.1","wsPort":)" +
                                     std::to_string(sim.wsPort) +
                                     R"(,"kolbrinName":"central-sim"})");
  EXPECT_TRUE(sim.waitForText("in", request)) << "the datagram is logged as received";

  // Anything else gets no answer.
  s.send_to(asio::buffer(std::string(R"({"type":"HELLO"})")),
            {asio::ip::make_address("127.0.0.1"), sim.udpPort});
  // Here the timeout is the expected outcome: poll returns 0 after 300 ms of silence, while a
  // reply would make it return 1.
  EXPECT_EQ(::poll(&pfd, 1, 300), 0);
}

// Every shipped scenario loads and registers the way its room calls for.
TEST(CentralSim, EveryScenarioRegisters) {
  // One scenario file with the result code and the kind of first message it should lead to. The
  // check function receives the acknowledgement and tests the fields particular to that scenario.
  struct Case {
    const char* file;
    int result;
    bool statusPush;  // the room has an air conditioner
    std::function<void(const json&)> check;
  };
  const std::vector<Case> cases = {
      {"ac-only.json", 0, true,
       [](const json& a) {
         EXPECT_FALSE(a["lightEnabled"]);
         EXPECT_TRUE(a["allowControl"]);
       }},
      {"ac-lights-freshair.json", 0, true,
       [](const json& a) {
         EXPECT_EQ(a["lightDevices"].size(), 3u);
         EXPECT_EQ(a["freshAirDevices"].size(), 1u);
         EXPECT_FALSE(a["switchNames"]["col3"]["left"].get<std::string>().empty());
         EXPECT_TRUE(a["col3"]["visibleSwitches"].is_array());
       }},
      {"light-only-1.json", 0, false,
       [](const json& a) {
         EXPECT_TRUE(a["lightOnlyMode"]);
         EXPECT_EQ(a["lightDevices"].size(), 1u);
       }},
      {"light-only-4.json", 0, false,
       [](const json& a) { EXPECT_EQ(a["lightDevices"].size(), 4u); }},
      {"light-only-7.json", 0, false,
       [](const json& a) { EXPECT_EQ(a["lightDevices"].size(), 7u); }},
      {"light-only-freshair.json", 0, false,
       [](const json& a) {
         EXPECT_TRUE(a["lightOnlyMode"]);
         EXPECT_TRUE(a["freshAirEnabled"]);
       }},
      {"freshair-only.json", 0, false, [](const json& a) { EXPECT_TRUE(a["freshAirOnlyMode"]); }},
      {"hide-mode.json", 0, false, [](const json& a) { EXPECT_TRUE(a["hideMode"]); }},
      {"unregistered.json", 1, false,
       [](const json& a) {
         EXPECT_FALSE(a["msg"].get<std::string>().empty());
         EXPECT_TRUE(a["lightDevices"].empty());
         EXPECT_TRUE(a["freshAirDevices"].empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new Sim for each case, so that the log searches and the client's state start afresh with
    // every scenario.
    Sim sim(c.file);
    ASSERT_NE(sim.wsPort, 0);
    Client client;
    const json ack = connectAndRegister(sim, client);
    // A fatal failure leaves the whole test, so the scenarios after this one would not be tried.
    ASSERT_EQ(ack.value("cmd", ""), "CLIENT_REGISTER_ACK");
    EXPECT_EQ(ack["result"], c.result);
    // The names are required only of a registered room that is shown: hide-mode.json and
    // unregistered.json are exempt.
    if (c.result == 0 && !ack["hideMode"].get<bool>()) {
      EXPECT_FALSE(ack["roomName"].get<std::string>().empty());
      EXPECT_FALSE(ack["supportName"].get<std::string>().empty());
    }
    c.check(ack);
    // The status push, when the room has a unit, comes before the answer to the next request.
    client.send({{"cmd", "AC_FAN_REQ"}, {"requestId", "r1"}, {"fanSpeed", "high"}});
    // A single read tells the two kinds of room apart without waiting for a timeout. With a unit,
    // the status push was queued at registration and comes first; without one, the first message
    // is already the answer to the fan request, and that answer must be a refusal.
    auto next = client.next();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["cmd"], c.statusPush ? "AC_STATUS_PUSH" : "AC_FAN_ACK");
    if (!c.statusPush) EXPECT_NE((*next)["result"], 0);
    EXPECT_TRUE(sim.waitForText("in", registration().dump())) << "the exact text is logged";
  }
}

TEST(CentralSim, RequestsAreAcknowledgedAndChangesPushed) {
  Sim sim("ac-lights-freshair.json");
  Client c;
  connectAndRegister(sim, c);
  // Registration is followed by a status push, which has to be read here or it would be taken for
  // the answer to the next request. Its temperature is the base for the checks below, so they
  // don't depend on the scenario's number.
  const auto status = c.next();
  ASSERT_TRUE(status);
  const int setTemp = (*status)["setTemp"];

  c.send({{"cmd", "AC_ADJUST_REQ"},
          {"requestId", "20250101120000.123"},
          {"clientId", "PC-1"},
          {"roomNo", "B12"},
          {"direction", "up"},
          {"step", 1}});
  auto ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["cmd"], "AC_ADJUST_ACK");
  EXPECT_EQ((*ack)["requestId"], "20250101120000.123");
  EXPECT_EQ((*ack)["result"], 0);
  EXPECT_EQ((*ack)["newSetTemp"], setTemp + 1);
  auto push = c.next();
  ASSERT_TRUE(push);
  EXPECT_EQ((*push)["cmd"], "AC_STATUS_PUSH");
  EXPECT_EQ((*push)["setTemp"], setTemp + 1);

  // Above the limit: refused with a message and nothing pushed.
  ASSERT_EQ(sim.control(R"(push-status {"setTemp":30})"), "ok");
  // Has to be taken off the connection, or the read after the next request would return it in
  // place of the acknowledgement.
  ASSERT_TRUE(c.next());  // the push the control command sent
  c.send({{"cmd", "AC_ADJUST_REQ"}, {"requestId", "r2"}, {"direction", "up"}, {"step", 1}});
  ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_NE((*ack)["result"], 0);
  EXPECT_FALSE((*ack)["msg"].get<std::string>().empty());

  // Lights: an unknown one is refused; a known one is switched and pushed.
  c.send({{"cmd", "LIGHT_CONTROL_REQ"},
          {"requestId", "r3"},
          {"entityId", "light.none"},
          {"action", "turn_on"}});
  // Also proves that the refused adjustment pushed nothing: a push would be read here and fail the
  // cmd check below.
  ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["cmd"], "LIGHT_CONTROL_ACK");
  EXPECT_NE((*ack)["result"], 0);
  c.send({{"cmd", "LIGHT_CONTROL_REQ"},
          {"requestId", "r4"},
          {"entityId", "light.b12_strip"},
          {"action", "turn_on"}});
  ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["result"], 0);
  push = c.next();
  ASSERT_TRUE(push);
  // The whole object is compared, so a missing or an additional field fails, while key order does
  // not matter.
  EXPECT_EQ(*push, json::parse(
                       R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"light.b12_strip","state":"on"})"));

  // Fresh air: the fan speed changes and is pushed with the unit's state.
  c.send({{"cmd", "FRESHAIR_CONTROL_REQ"},
          {"requestId", "r5"},
          {"entityId", "fan.xinfeng_b12"},
          {"action", "fan"},
          {"value", "high"}});
  ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["result"], 0);
  push = c.next();
  ASSERT_TRUE(push);
  EXPECT_EQ((*push)["cmd"], "FRESHAIR_STATUS_PUSH");
  EXPECT_EQ((*push)["state"], "fan_only");
  EXPECT_EQ((*push)["fanMode"], "high");

  // A re-registration reports the changed light.
  c.send(registration());
  // The list is read by position: index 1 is expected to be the strip light switched on above.
  ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["lightDevices"][1]["state"], "on");
}

// The air conditioner's model follows each request; a push comes only when something changed.
TEST(CentralSim, AcRequestsFollowTheUnit) {
  // One request and what should follow it. An empty key means that no field is compared, as for
  // the refused adjustment, whose value is a mere filler.
  struct Step {
    json req;
    int result;
    const char* key;  // read in the acknowledgement and, when pushed, in the status push
    json value;
    bool push;
  };
  // The steps share one sim and one connection, so each starts from the state the earlier ones
  // left and their order matters. In dry mode an adjustment is refused with 1; repeating fan speed
  // low succeeds but pushes nothing; unknown values give -1 and the acknowledgement still shows
  // the old value, so after "turbo" the mode is "dry". The last step expects 25, one below the
  // scenario's starting 26, which shows that the refused adjustment left the temperature alone.
  const std::vector<Step> steps = {
      {{{"cmd", "AC_MODE_REQ"}, {"mode", "dry"}}, 0, "mode", "dry", true},
      {{{"cmd", "AC_ADJUST_REQ"}, {"direction", "up"}, {"step", 1}}, 1, "", nullptr, false},
      {{{"cmd", "AC_FAN_REQ"}, {"fanSpeed", "low"}}, 0, "fanSpeed", "low", true},
      {{{"cmd", "AC_FAN_REQ"}, {"fanSpeed", "low"}}, 0, "fanSpeed", "low", false},
      {{{"cmd", "AC_SWING_REQ"}, {"swingMode", "vertical"}}, 0, "swingMode", "vertical", true},
      {{{"cmd", "AC_SWING_REQ"}, {"swingMode", "diagonal"}}, -1, "swingMode", "vertical", false},
      {{{"cmd", "AC_MODE_REQ"}, {"mode", "turbo"}}, -1, "mode", "dry", false},
      {{{"cmd", "AC_POWER_REQ"}, {"power", "off"}}, 0, "power", "off", true},
      {{{"cmd", "AC_MODE_REQ"}, {"mode", "cool"}}, 1, "mode", "dry", false},
      {{{"cmd", "AC_POWER_REQ"}, {"power", "on"}, {"mode", "heat"}}, 0, "power", "on", true},
      {{{"cmd", "AC_ADJUST_REQ"}, {"direction", "down"}, {"step", 1}}, 0, "setTemp", 25, true},
  };
  Sim sim("ac-only.json");
  Client c;
  connectAndRegister(sim, c);
  ASSERT_TRUE(c.next());  // status
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    SCOPED_TRACE(st.req.dump());
    json req = st.req;
    req["requestId"] = "req-" + std::to_string(i);
    c.send(req);
    auto ack = c.next();
    ASSERT_TRUE(ack);
    std::string ackCmd = req["cmd"];
    // Swaps the last three letters: AC_MODE_REQ becomes AC_MODE_ACK.
    ackCmd.replace(ackCmd.size() - 3, 3, "ACK");
    EXPECT_EQ((*ack)["cmd"], ackCmd);
    EXPECT_EQ((*ack)["requestId"], req["requestId"]);
    EXPECT_EQ((*ack)["result"], st.result);
    if (st.result != 0) EXPECT_FALSE((*ack)["msg"].get<std::string>().empty());
    // The temperature is skipped because the acknowledgement carries it under another name,
    // newSetTemp; the status push below is where it is checked.
    if (*st.key && std::string(st.key) != "setTemp") EXPECT_EQ((*ack)[st.key], st.value);
    // Nothing is read when no push is expected. An unexpected one would be taken for the next
    // step's acknowledgement and fail its cmd check, so a silent step costs no waiting.
    if (st.push) {
      auto push = c.next();
      ASSERT_TRUE(push);
      EXPECT_EQ((*push)["cmd"], "AC_STATUS_PUSH");
      EXPECT_EQ((*push)[st.key], st.value);
    }
  }
}

TEST(CentralSim, RefusesControlWhenNotAllowed) {
  Sim sim("ac-only.json");
  Client c;
  connectAndRegister(sim, c);
  ASSERT_TRUE(c.next());  // status
  ASSERT_EQ(sim.control(R"(settings {"allowControl":false})"), "ok");
  auto update = c.next();
  ASSERT_TRUE(update);
  EXPECT_EQ(*update, json::parse(R"({"cmd":"AC_SETTINGS_UPDATE","allowControl":false})"));

  // One request of each air conditioner kind, all with valid values, so that the missing
  // permission is the reason left for refusing them. That refusal has its own code, -5, apart from
  // the 1 and -1 seen in AcRequestsFollowTheUnit.
  const std::vector<json> requests = {
      {{"cmd", "AC_ADJUST_REQ"}, {"requestId", "a"}, {"direction", "down"}, {"step", 1}},
      {{"cmd", "AC_POWER_REQ"}, {"requestId", "b"}, {"power", "off"}},
      {{"cmd", "AC_MODE_REQ"}, {"requestId", "c"}, {"mode", "heat"}},
      {{"cmd", "AC_FAN_REQ"}, {"requestId", "d"}, {"fanSpeed", "low"}},
      {{"cmd", "AC_SWING_REQ"}, {"requestId", "e"}, {"swingMode", "both"}},
  };
  for (const auto& req : requests) {
    c.send(req);
    auto ack = c.next();
    ASSERT_TRUE(ack) << req.dump();
    EXPECT_EQ((*ack)["result"], -5) << req.dump();
    EXPECT_EQ((*ack)["requestId"], req["requestId"]);
    EXPECT_FALSE((*ack)["msg"].get<std::string>().empty());
  }
  // Nothing changed, so nothing was pushed: the next message answers the next request.
  c.send(registration());
  auto ack = c.next();
  ASSERT_TRUE(ack);
  EXPECT_EQ((*ack)["cmd"], "CLIENT_REGISTER_ACK");
  EXPECT_EQ((*ack)["allowControl"], false);
}

TEST(CentralSim, ControlChannelClosesDropsResetsAndRefuses) {
  Sim sim("ac-only.json");
  {
    Client c;
    ASSERT_EQ(c.open(sim.wsPort), "");
    ASSERT_EQ(sim.control("close 1001"), "ok");
    // An empty result alone could also be a timeout, so the error and the close code are checked
    // as well.
    EXPECT_FALSE(c.next());
    EXPECT_EQ(c.lastError(), websocket::error::closed);
    EXPECT_EQ(c.closeReason().code, 1001);
    EXPECT_TRUE(c.closeReason().reason.empty());
  }
  {
    Client c;
    ASSERT_EQ(c.open(sim.wsPort), "");
    // Clients are numbered in the order they connect, so this second connection is 2 and the next
    // block's is 3. Waiting for the number in the log makes sure the sim knows the client before
    // it is told to drop it.
    ASSERT_TRUE(sim.waitFor([](const json& j) { return j.value("client", 0) == 2; }));
    ASSERT_EQ(sim.control("drop"), "ok");
    EXPECT_FALSE(c.next());
    EXPECT_NE(c.lastError(), websocket::error::closed) << "no close frame on a drop";
    EXPECT_NE(c.lastError(), asio::error::timed_out);
  }
  EXPECT_TRUE(sim.waitFor([](const json& j) {
    return j.value("event", "") == "client-gone" && j.value("client", 0) == 2;
  }));
  {
    Client c;
    ASSERT_EQ(c.open(sim.wsPort), "");
    ASSERT_TRUE(sim.waitFor([](const json& j) { return j.value("client", 0) == 3; }));
    ASSERT_EQ(sim.control("reset"), "ok");
    EXPECT_FALSE(c.next());
    // A reset ends the TCP connection abruptly, which the pending read reports as connection_reset
    // and not as the end of the stream.
    EXPECT_EQ(c.lastError(), asio::error::connection_reset);
  }
  ASSERT_EQ(sim.control("refuse on"), "ok");
  EXPECT_NE(Client().open(sim.wsPort), "");
  ASSERT_EQ(sim.control("refuse off"), "ok");
  EXPECT_NE(Client().open(sim.wsPort, "/other"), "") << "only /ws is served";
  // A normal connection must work again after both refusals, so that neither the switch nor the
  // wrong path left the sim refusing everyone.
  EXPECT_EQ(Client().open(sim.wsPort), "");

  // 1005 is reserved by the WebSocket protocol to mean that no code was received and may not be
  // sent in a close frame, so the command is rejected with the allowed ranges.
  EXPECT_EQ(sim.control("close 1005"),
            "error: close needs a close code a peer may send "
            "(1000-1003, 1007-1014, 3000-4999)");
  EXPECT_EQ(sim.control("quit"), "ok");
  EXPECT_EQ(sim.exitCode(3s), 0);
}

TEST(CentralSim, StopPongLeavesPingsUnanswered) {
  Sim sim("ac-only.json");
  Client c;
  ASSERT_EQ(c.open(sim.wsPort), "");
  int pongs = 0;
  c.onControl([&](websocket::frame_type k) { pongs += k == websocket::frame_type::pong; });

  ASSERT_EQ(sim.control("stop-pong"), "ok");
  c.ping();
  // The log entry proves that the ping reached the sim, so a missing pong cannot be blamed on a
  // ping still under way.
  EXPECT_TRUE(sim.waitFor([](const json& j) { return j.value("event", "") == "ping"; }));
  ASSERT_EQ(sim.control("send {\"cmd\":\"X\"}"), "ok");  // data still flows meanwhile
  // This read does two jobs: it shows that data still gets through and, as the control callback
  // runs during reads, it gives a pong the chance to be counted before the zero check.
  auto msg = c.next();
  ASSERT_TRUE(msg);
  EXPECT_EQ((*msg)["cmd"], "X");
  EXPECT_EQ(pongs, 0);

  ASSERT_EQ(sim.control("start-pong"), "ok");
  c.ping("again");
  EXPECT_TRUE(sim.waitFor([](const json& j) { return j.value("payload", "") == "again"; }));
  ASSERT_EQ(sim.control("send not json"), "ok");  // sent as it is
  // The message itself does not matter; the read is needed to let the callback see the pong sent
  // ahead of it. A count of exactly 1 also shows that the earlier ping is not answered late.
  c.next();
  EXPECT_EQ(pongs, 1);
  EXPECT_TRUE(sim.waitForText("out", "not json"));
}

}  // namespace
