// The client's server link end to end against the real central-sim: discovery by UDP, connection,
// registration, a command with its acknowledgement and push, a mapping change and a server close.
#include <gtest/gtest.h>

#include "config/config.h"
#include "link_peer.h"
#include "net/commands.h"
#include "sim_process.h"

namespace {

using linktest::Events;
using linktest::RunningClient;
using nlohmann::json;
using simtest::Sim;
using namespace std::chrono_literals;

bool isSent(const json& line, const std::string& cmd) {
  if (line.value("dir", "") != "in" || line.value("via", "") != "ws") return false;
  const json msg = json::parse(line.value("text", ""), nullptr, false);
  return msg.is_object() && msg.value("cmd", "") == cmd;
}

TEST(SimEndToEnd, DiscoversRegistersCommandsAndReconnects) {
  Sim sim("ac-only.json");
  ASSERT_NE(sim.udpPort, 0);
  linktest::useConfig("sim-e2e", 0);  // no stored address: the client must discover

  // Short periods, but with room for a loaded machine: the sim answers every ping.
  net::ManagerOptions o = linktest::fastOptions();
  o.pingPeriod = 300ms;
  o.readDeadline = 5s;
  o.discovery.port = sim.udpPort;
  o.discovery.receiveDeadline = 1s;
  Events events;
  RunningClient client(events, o);
  net::Manager& m = client.manager();

  ASSERT_TRUE(events.waitFor("register-ack", 1, 10s));
  EXPECT_TRUE(sim.waitForText("in", R"({"type":"DISCOVER","version":"1.0"})"));
  EXPECT_TRUE(sim.waitFor([](const json& l) { return isSent(l, "CLIENT_REGISTER"); }));
  const auto stored = config::GetServerAddr();
  EXPECT_EQ(stored.host, "127.0.0.1");
  EXPECT_EQ(stored.port, sim.wsPort);
  ASSERT_TRUE(events.waitFor("status-push", 1, 5s));
  auto snap = m.Snapshot();
  EXPECT_TRUE(snap.Connected);
  EXPECT_EQ(snap.RoomInfo["roomName"], "A区-08号包间");
  EXPECT_EQ(snap.ACStatus["setTemp"], 26);
  EXPECT_EQ(m.RoomNo(), "A08");

  // A command: the request carries the room, the acknowledgement and the push come back.
  ASSERT_FALSE(net::AdjustTemp(m, "up"));
  ASSERT_TRUE(events.waitFor("adjust-ack", 1, 5s));
  ASSERT_TRUE(events.waitFor("status-push", 2, 5s));
  const auto sent = sim.waitFor([](const json& l) { return isSent(l, "AC_ADJUST_REQ"); });
  ASSERT_TRUE(sent);
  const json req = json::parse((*sent)["text"].get<std::string>());
  EXPECT_EQ(req["roomNo"], "A08");
  EXPECT_EQ(req["direction"], "up");
  for (const auto& e : events.all())
    if (e.name == "adjust-ack") {
      const json ack = json::parse(e.payload);
      EXPECT_EQ(ack["result"], 0);
      EXPECT_EQ(ack["newSetTemp"], 27);
      EXPECT_EQ(ack["requestId"], req["requestId"]);
    }
  EXPECT_EQ(m.Snapshot().ACStatus["setTemp"], 27);

  // A mapping change makes the client register again on the same connection.
  ASSERT_EQ(sim.control("mapping-changed"), "ok");
  ASSERT_TRUE(events.waitFor("mapping-changed", 1, 5s));
  ASSERT_TRUE(events.waitFor("register-ack", 2, 5s));
  EXPECT_TRUE(sim.waitForCount([](const json& l) { return isSent(l, "CLIENT_REGISTER"); }, 2));

  // A close from the server: the connection is lost, then made again (from the stored address,
  // without another discovery) and the client registers anew.
  const auto discovery = [](const json& l) {
    return l.value("via", "") == "udp" && l.value("dir", "") == "in";
  };
  const int discoveries = sim.count(discovery);
  ASSERT_EQ(sim.control("close 1001"), "ok");
  ASSERT_TRUE(events.waitFor("connection-lost", 1, 5s));
  ASSERT_TRUE(events.waitFor("connection-established", 2, 5s));
  ASSERT_TRUE(events.waitFor("register-ack", 3, 5s));
  EXPECT_TRUE(sim.waitFor([](const json& l) {
    return l.value("event", "") == "client-gone" && l.value("closeCode", 0) == 1001;
  }));
  EXPECT_EQ(sim.count(discovery), discoveries);
  EXPECT_TRUE(m.Snapshot().Connected);
}

}  // namespace
