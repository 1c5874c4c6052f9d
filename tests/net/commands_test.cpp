// The control requests and the room protocol over a real connection: what the peer receives byte
// by byte, and what its acknowledgements and pushes turn into.
#include "net/commands.h"

#include <gtest/gtest.h>

#include <regex>

#include "link_peer.h"
#include "net/identity.h"

namespace linktest {
namespace {

// Both tests run a real client against a Peer in the same process, whose handler plays the
// controller on the first connection and ignores later ones. One test registers, waits until the
// room is known, sends each kind of request and compares the received texts in sending order, with
// the varying identifiers replaced by fixed words. The other counts registrations after a mapping
// change.
struct RequestCase {
  std::function<Error(net::Manager&)> send;
  std::string expected;  // with REQ standing for the request identifier, CLIENT for "PC-<n>"
};

// The pairs show which empty strings vanish: an empty mode gives the same text as no mode, and an
// empty entityId is left out, while an empty fanSpeed or value is still written.
TEST(Commands, RequestsOnTheWire) {
  // Guards `received`, which the peer's handler fills while the test body polls it. Both are
  // declared before the peer so that they outlive the handler that refers to them.
  std::mutex mu;
  std::vector<std::string> received;  // data messages after the registration
  Peer peer([&](tcp::socket& s, int index) {
    if (index > 0) return;
    acceptHandshake(s);
    bool registered = false;
    for (Frame f; readFrame(s, f);) {
      // Opcode 1 is a WebSocket text frame; control frames such as pings must not be counted as
      // requests.
      if (f.opcode != 1) continue;
      // The first text message is taken as the registration and not stored, so received[0] lines
      // up with cases[0].
      if (!registered) {
        registered = true;
        // The room number given here is the one every request with a roomNo must carry afterwards.
        writeFrame(s, 1, R"({"cmd":"CLIENT_REGISTER_ACK","result":0,"roomNo":"房间7"})");
        // Sent after the registration answer, so its event also tells the test that the room
        // should be known. The unknown nested key checks that the payload is passed on whole.
        writeFrame(s, 1,
                   R"({"cmd":"AC_POWER_ACK","result":0,"power":"on","extra":[1,{"a":null}]})");
        continue;
      }
      std::lock_guard lock(mu);
      received.push_back(f.payload);
    }
  });
  useConfig("commands", peer.port());
  LogCapture log;
  Events events;
  RunningClient client(events);
  net::Manager& m = client.manager();
  ASSERT_TRUE(events.waitFor("power-ack", 1, 3s)) << log.dump();
  EXPECT_EQ(m.RoomNo(), "房间7");
  for (const auto& e : events.all()) {
    if (e.name == "power-ack") {
      EXPECT_EQ(e.payload,
                R"({"cmd":"AC_POWER_ACK","result":0,"power":"on","extra":[1,{"a":null}]})");
    }
  }

  // Order matters: the texts are matched to the cases by index.
  const std::vector<RequestCase> cases = {
      {[](net::Manager& mm) { return net::AdjustTemp(mm, "up"); },
       R"({"cmd":"AC_ADJUST_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","direction":"up","step":1})"},
      {[](net::Manager& mm) { return net::TogglePower(mm, "off", std::nullopt); },
       R"({"cmd":"AC_POWER_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","power":"off"})"},
      {[](net::Manager& mm) { return net::TogglePower(mm, "on", std::string()); },
       R"({"cmd":"AC_POWER_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","power":"on"})"},
      {[](net::Manager& mm) { return net::TogglePower(mm, "on", std::string("cool")); },
       R"({"cmd":"AC_POWER_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","power":"on","mode":"cool"})"},
      {[](net::Manager& mm) { return net::SetMode(mm, "fan_only"); },
       R"({"cmd":"AC_MODE_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","mode":"fan_only"})"},
      {[](net::Manager& mm) { return net::SetFan(mm, ""); },
       R"({"cmd":"AC_FAN_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","fanSpeed":""})"},
      {[](net::Manager& mm) { return net::SetSwing(mm, "上下\"摆"); },
       R"({"cmd":"AC_SWING_REQ","requestId":"REQ","clientId":"CLIENT","roomNo":"房间7","swingMode":"上下\"摆"})"},
      {[](net::Manager& mm) { return net::ControlFreshAir(mm, "", "fan", "middle"); },
       R"({"cmd":"FRESHAIR_CONTROL_REQ","requestId":"REQ","action":"fan","value":"middle"})"},
      {[](net::Manager& mm) { return net::ControlFreshAir(mm, "fan.a", "power", ""); },
       R"({"cmd":"FRESHAIR_CONTROL_REQ","requestId":"REQ","entityId":"fan.a","action":"power","value":""})"},
      {[](net::Manager& mm) { return net::ControlLight(mm, "switch.l1", "turn_on"); },
       R"({"cmd":"LIGHT_CONTROL_REQ","requestId":"REQ","entityId":"switch.l1","action":"turn_on"})"},
  };
  // An Error that tests false means success. That does not show the message has arrived, hence the
  // wait below.
  for (const auto& c : cases) EXPECT_FALSE(c.send(m)) << c.expected;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::lock_guard lock(mu);
        return received.size() == cases.size();
      },
      3s));

  // Group 1 covers only the value, so "requestId":"12345678901234.567" becomes "requestId":"REQ"
  // with key and quotes intact.
  const std::regex requestId(R"re("requestId":"(\d{14}\.\d{3})")re");
  const std::string clientId = "PC-" + net::GetMachineNo();
  // Held to the end of the test, and released before the client and peer declared above are
  // destroyed.
  std::lock_guard lock(mu);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string text = received[i];
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, requestId)) << text;
    // The match points into `text`, so it must not be used after this replacement.
    text.replace(match.position(1), match.length(1), "REQ");
    // The light and fresh-air requests carry no clientId, so finding none is fine here; the
    // comparison catches one missing elsewhere.
    if (const auto p = text.find("\"" + clientId + "\""); p != std::string::npos) {
      text.replace(p + 1, clientId.size(), "CLIENT");
    }
    EXPECT_EQ(text, cases[i].expected);
  }
}

// A mapping change is passed on and followed, after the pause, by a second registration.
TEST(Commands, MappingChangeRegistersAgain) {
  std::atomic<int> registrations{0};
  Peer peer([&](tcp::socket& s, int index) {
    if (index > 0) return;
    acceptHandshake(s);
    for (Frame f; readFrame(s, f);) {
      if (f.opcode != 1 || f.payload.find("CLIENT_REGISTER") == std::string::npos) continue;
      // Only the first registration is answered this way. Answering each one would make the client
      // register again and again.
      if (++registrations == 1) writeFrame(s, 1, R"({"cmd":"MAPPING_CHANGED"})");
    }
  });
  useConfig("remap", peer.port());
  LogCapture log;
  Events events;
  RunningClient client(events);
  // Three seconds must cover connecting, the first registration and the client's pause before the
  // second.
  ASSERT_TRUE(waitUntil([&] { return registrations.load() == 2; }, 3s)) << log.dump();
  EXPECT_EQ(events.count("mapping-changed"), 1);
  // Waits, because the peer may count the second registration before the client has logged its
  // success.
  EXPECT_TRUE(log.waitFor("info", "重新注册成功", 1s)) << log.dump();
  EXPECT_EQ(log.count("warning", "收到映射变更通知，准备重新注册"), 1);
}

}  // namespace
}  // namespace linktest
