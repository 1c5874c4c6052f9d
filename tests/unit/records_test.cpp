#include "types/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using types::OrderedJSON;

struct EnvelopeCase {
  std::string text;
  bool readable;
  // Stays empty for every unreadable text, so a command read before the fault was found must not
  // remain in the result.
  std::string cmd;
};

TEST(BaseCommand, EnvelopeTable) {
  const std::vector<EnvelopeCase> cases = {
      {R"({"cmd":"AC_POWER_ACK","requestId":"x"})", true, "AC_POWER_ACK"},
      {R"({"CMD":"AC_POWER_ACK"})", true, "AC_POWER_ACK"},  // case-insensitive key
      {R"({"Cmd":"A","cmd":"B"})", true, "B"},              // document order
      {R"({"cmd":"A","other":{"cmd":5}})", true, "A"},      // nested keys are not read
      {R"({"cmd":null,"requestId":null})", true, ""},
      {"null", true, ""},
      {" {\"cmd\":\"X\"}\r\n", true, "X"},
      {R"({"cmd":5})", false, ""},
      {R"({"requestId":7,"cmd":"A"})", false, ""},
      {R"({"cmd":["A"]})", false, ""},
      {R"({"cmd":{}})", false, ""},
      {R"([{"cmd":"A"}])", false, ""},
      {R"("AC_STATUS_PUSH")", false, ""},
      {"5", false, ""},
      {"true", false, ""},
      {R"({"cmd":"A"} x)", false, ""},           // trailing bytes
      {R"({"cmd":"A"}{"cmd":"B"})", false, ""},  // two values
      {R"({"cmd":"A")", false, ""},
      {"", false, ""},
      {"{\"cmd\":\"\xff\"}", false, ""},                             // not UTF-8
      {"\xEF\xBB\xBF{\"cmd\":\"A\"}", false, ""},                    // byte-order mark
      {std::string(2000, '[') + std::string(2000, ']'), false, ""},  // absurdly deep
  };
  for (const auto& c : cases) {
    const auto [base, err] = types::decode<types::BaseCommand>(c.text);
    EXPECT_EQ(!err, c.readable) << c.text << " -> " << err.message();
    EXPECT_EQ(base.cmd, c.cmd) << c.text;
    if (err) EXPECT_FALSE(err.message().empty());
  }
}

TEST(TypedReading, WrongTypeLeavesOnlyThatFieldAtItsDefault) {
  const auto [ack, err] = types::decode<types::RegisterAckCommand>(
      R"({"cmd":"CLIENT_REGISTER_ACK","minTemp":16.5,"maxTemp":30,"MAXTEMP":"hot","ROOMNO":"A01","roomName":7,
          "lightEnabled":"yes","allowControl":true,"unknown":[1,2],"msg":null,
          "lightDevices":[{"entity_id":"l1","device_name":"灯","state":"on"},5,
                          {"entity_id":9,"device_name":"x","STATE":"off"}],
          "col2":"not an object","col3":{"visibleSwitches":["left",1]},
          "switchNames":{"col3":{"middle":"中"}}})");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("minTemp"), std::string::npos) << err.message();  // the first one
  EXPECT_EQ(ack.minTemp, 0);
  EXPECT_EQ(ack.maxTemp, 30);  // a later key of the wrong type keeps what the earlier one gave
  EXPECT_EQ(ack.roomNo, "A01");
  EXPECT_EQ(ack.roomName, "");
  EXPECT_FALSE(ack.lightEnabled);
  EXPECT_TRUE(ack.allowControl);
  ASSERT_EQ(ack.lightDevices.size(), 3u);
  EXPECT_EQ(ack.lightDevices[0].device_name, "灯");
  EXPECT_EQ(ack.lightDevices[1].entity_id, "");
  EXPECT_EQ(ack.lightDevices[2].entity_id, "");
  EXPECT_EQ(ack.lightDevices[2].device_name, "x");
  EXPECT_EQ(ack.lightDevices[2].state, "off");
  EXPECT_FALSE(ack.col2.has_value());
  ASSERT_TRUE(ack.col3.has_value());
  EXPECT_EQ(ack.col3->visibleSwitches, (std::vector<std::string>{"left", ""}));
  EXPECT_FALSE(ack.col3->autoOnSwitches.has_value());
  ASSERT_TRUE(ack.switchNames.has_value());
  EXPECT_EQ(ack.switchNames->col3.middle, "中");
}

struct IntCase {
  std::string value;
  bool ok;
  std::int64_t expected;
};

TEST(TypedReading, IntegerFieldsTakeOnlyIntegers) {
  const std::vector<IntCase> cases = {
      {"16", true, 16},
      {"-5", true, -5},
      {"-0", true, 0},
      {"16.0", false, 0},
      {"1e3", false, 0},
      {"16.5", false, 0},
      {"\"16\"", false, 0},
      {"true", false, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"null", true, 0},
  };
  for (const auto& c : cases) {
    const auto [push, err] =
        types::decode<types::StatusPushCommand>(R"({"maxTemp":30,"minTemp":)" + c.value + "}");
    EXPECT_EQ(!err, c.ok) << c.value;
    EXPECT_EQ(push.minTemp, c.expected) << c.value;
    EXPECT_EQ(push.maxTemp, 30) << c.value;
  }
}

TEST(TypedReading, NumbersAndListsOfAStatusPush) {
  using types::StatusPushCommand;
  auto push =
      types::decode<StatusPushCommand>(R"({"currentTemp":26,"setTemp":24.5,"swingModes":[]})");
  EXPECT_FALSE(push.error);
  EXPECT_EQ(push.value.currentTemp, 26.0);
  EXPECT_EQ(push.value.setTemp, 24.5);
  ASSERT_TRUE(push.value.swingModes.has_value());
  EXPECT_TRUE(push.value.swingModes->empty());

  push = types::decode<StatusPushCommand>(R"({"power":"on"})");
  EXPECT_FALSE(push.error);
  EXPECT_FALSE(push.value.swingModes.has_value());  // lacking stays absent, not empty

  push = types::decode<StatusPushCommand>(R"({"power":"on"} trailing)");
  EXPECT_TRUE(push.error);
  EXPECT_EQ(push.value.power, "");
}

struct WriteCase {
  // Each request below is converted to ordered JSON as the table is built, so later changes to the
  // request would not show here.
  OrderedJSON record;
  std::string expected;
};

TEST(Writing, RecordsKeepDeclaredOrderAndOmitEmptyKeys) {
  // The cmd and the step of 1 in the expected text are the record's own defaults, as neither is
  // set here. The unset roomNo is still written, as an empty string.
  types::AdjustRequest adjust;
  adjust.requestId = "20250131235959.123";
  adjust.clientId = "PC-23";
  adjust.direction = "up";
  // With no mode set, the mode key is left out altogether; the copy below sets one and gets the
  // key at the end.
  types::PowerRequest powerOff;
  powerOff.power = "off";
  types::PowerRequest powerOn = powerOff;
  powerOn.power = "on";
  powerOn.mode = "cool";
  // The unset value is written as an empty string, so being empty does not by itself remove a key.
  types::FreshAirControlRequest fresh;
  fresh.requestId = "r";
  fresh.action = "power";
  types::LightControlRequest light;
  light.entityId = "switch.a";
  light.action = "turn_on";
  types::SwingRequest swing;
  swing.roomNo = "房间1";
  swing.swingMode = "上下";

  const std::vector<WriteCase> cases = {
      {adjust,
       R"({"cmd":"AC_ADJUST_REQ","requestId":"20250131235959.123","clientId":"PC-23","roomNo":"","direction":"up","step":1})"},
      {powerOff,
       R"({"cmd":"AC_POWER_REQ","requestId":"","clientId":"","roomNo":"","power":"off"})"},
      {powerOn,
       R"({"cmd":"AC_POWER_REQ","requestId":"","clientId":"","roomNo":"","power":"on","mode":"cool"})"},
      {fresh, R"({"cmd":"FRESHAIR_CONTROL_REQ","requestId":"r","action":"power","value":""})"},
      {light, R"({"cmd":"LIGHT_CONTROL_REQ","entityId":"switch.a","action":"turn_on"})"},
      {swing,
       R"({"cmd":"AC_SWING_REQ","requestId":"","clientId":"","roomNo":"房间1","swingMode":"上下"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(types::encodeCompact(c.record), c.expected);
}

}  // namespace
