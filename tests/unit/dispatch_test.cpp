// The dispatcher, the acknowledgement and the pushes on a Room of their own: the events it emits,
// the lines it logs, the room state it leaves and when it asks for a re-registration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "net/commands.h"
#include "net/manager.h"
#include "net/room.h"
#include "scratch_file.h"

namespace {

using net::Value;

// One call the room made to its callbacks, emitted events and re-registration requests alike.
// Payloads are kept as encoded text, so comparing two of these also compares key order and
// spacing.
struct Event {
  std::string name;
  std::string payload;  // as the page receives it
  bool raw;             // passed on as the message text itself
  bool operator==(const Event&) const = default;
};

// Lets gtest print a readable event when a comparison of event lists fails.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.name << (e.raw ? " raw " : " built ") << e.payload;
}

// Gives each test a fresh room whose callbacks append to events and whose log goes to a scratch
// file. Tests feed text to handleLine, then check events, takeLog and the snapshot.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override { makeRoom(); }
  void TearDown() override {
    // The logger must let go of the file before it is closed, or a later log line would write to a
    // closed stream.
    logger::setOutputForTest(nullptr);
    if (log_ != nullptr) std::fclose(log_);
  }

  // Also called inside tests to start again with an empty room, event list and log, or with
  // another spacing between status warnings. The old room goes first, so it can add nothing to the
  // cleared list.
  void makeRoom(std::chrono::milliseconds statusWarnSpacing = std::chrono::seconds(5)) {
    room.reset();
    events.clear();
    // The old file stays open until the logger has been pointed at the new one, so the logger
    // never holds a closed stream.
    std::FILE* old = log_;
    log_ = scratchFile();
    ASSERT_NE(log_, nullptr);
    logger::setOutputForTest(log_);
    if (old != nullptr) std::fclose(old);
    room = std::make_unique<net::Room>(
        [this](const std::string& name, const net::Payload& payload) {
          // The payload is encoded during the callback, and the alternative it holds tells whether
          // the message text was passed through or a value was built.
          events.push_back(
              {name, net::encodePayload(payload), std::holds_alternative<net::jsonRaw>(payload)});
        },
        statusWarnSpacing,
        [this] {
          // A re-registration request goes into the same list as the events, so a table row can
          // also check that it comes after the event, as for MAPPING_CHANGED.
          events.push_back({"(re-registration)", "", false});
        });
  }

  // Log lines since the last call, each as "level=... msg=..." without its timestamp.
  std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    // The stream was last written to, so it has to be flushed and repositioned before C allows
    // reading from it.
    std::fflush(log_);
    std::rewind(log_);
    char buf[8192];
    while (std::fgets(buf, sizeof buf, log_) != nullptr) {
      std::string line = buf;
      // The match starts at the quote that closes the timestamp; skipping two characters, the
      // quote and the space, leaves the text from "level=" on. A line without that pattern is kept
      // whole.
      if (const auto p = line.find("\" level="); p != std::string::npos) line = line.substr(p + 2);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    // A new file takes over instead of emptying this one, which is how the next call sees only
    // later lines. As in makeRoom, the logger is switched before the old file is closed.
    std::FILE* old = log_;
    log_ = scratchFile();
    logger::setOutputForTest(log_);
    std::fclose(old);
    return lines;
  }

  // Builds an expected line in the form takeLog returns. It uses the logger's own quoting, so the
  // tables can hold plain messages with quotes and Chinese text.
  static std::string line(const char* level, const std::string& message) {
    return std::string("level=") + level + " msg=" + logger::quoteIfNeeded(message);
  }

  Value roomInfo() const { return room->Snapshot().RoomInfo; }

  std::unique_ptr<net::Room> room;
  std::vector<Event> events;
  std::FILE* log_ = nullptr;
};

// The full acknowledgement the tests start from. It is uneven on purpose of the checks below:
// "extra" is a key the profile does not keep, col1 has two of its four lists, and switchNames has
// only col3.
const std::string kAck =
    R"({"cmd":"CLIENT_REGISTER_ACK","result":0,"msg":"ok","roomNo":"A01","roomName":"一号包间",)"
    R"("minTemp":16,"maxTemp":30,"currentSetTemp":24,"allowControl":true,"extra":"dropped",)"
    R"("lightEnabled":true,"lightDevices":[{"entity_id":"l1","device_name":"主灯","state":"off"},)"
    R"({"entity_id":"l2","device_name":"灯带","state":"on"}],"freshAirEnabled":true,)"
    R"("freshAirDevices":[{"entity_id":"f1","device_name":"新风","state":"off","fanMode":"low"}],)"
    R"("col1":{"visibleSwitches":["single"],"controllableSwitches":["single"]},)"
    R"("switchNames":{"col3":{"left":"左","middle":"中","right":"右"}},"hideMode":false})";

// One text with the exact events and log lines it must cause, in order. Both lists empty means the
// text is skipped silently, as blank lines are.
struct LineCase {
  std::string text;
  std::vector<Event> events;
  std::vector<std::string> log;
};

// The rows fix how a command is recognised: the key matches in any case ("Cmd" works), its value
// only exactly ("ac_status_push" is unknown). A missing cmd or a bare null counts as an empty
// unknown command, while a number or an array is a parse warning. Raw events keep even the spaces
// around the object; settings-update is built anew, so its keys come out sorted.
TEST_F(Dispatch, EachKindReachesItsEventOrLogLine) {
  const auto raw = [](const char* name, const std::string& text) {
    return Event{name, text, true};
  };
  // The command name is readable but 16.5 does not fit an int field, so the push is both warned
  // about and still passed to the page.
  const std::string statusBad = R"({"cmd":"AC_STATUS_PUSH","minTemp":16.5})";
  const std::vector<LineCase> cases = {
      {"", {}, {}},
      {" \r\n\t ", {}, {}},
      {R"({"cmd":"AC_ADJUST_ACK","result":0,"newSetTemp":25,"requestId":"nobody's"})",
       {raw("adjust-ack",
            R"({"cmd":"AC_ADJUST_ACK","result":0,"newSetTemp":25,"requestId":"nobody's"})")},
       {}},
      {R"({"cmd":"AC_POWER_ACK","power":"on"})",
       {raw("power-ack", R"({"cmd":"AC_POWER_ACK","power":"on"})")},
       {}},
      {R"({"cmd":"AC_MODE_ACK"})", {raw("mode-ack", R"({"cmd":"AC_MODE_ACK"})")}, {}},
      {R"({"cmd":"AC_FAN_ACK"})", {raw("fan-ack", R"({"cmd":"AC_FAN_ACK"})")}, {}},
      {R"( {"Cmd":"AC_SWING_ACK"} )", {raw("swing-ack", R"( {"Cmd":"AC_SWING_ACK"} )")}, {}},
      {R"({"cmd":"LIGHT_CONTROL_ACK"})", {}, {line("debug", "收到灯光控制应答")}},
      {R"({"cmd":"FRESHAIR_CONTROL_ACK"})", {}, {line("debug", "收到新风控制应答")}},
      {R"({"cmd":"ac_status_push"})", {}, {line("debug", "忽略未知命令: ac_status_push")}},
      {R"({"cmd":"NOPE"})", {}, {line("debug", "忽略未知命令: NOPE")}},
      {R"({"result":0})", {}, {line("debug", "忽略未知命令: ")}},
      {"null", {}, {line("debug", "忽略未知命令: ")}},
      {R"({"cmd":5})",
       {},
       {line("warning",
             "解析失败: json: cannot read number into field BaseCommand.cmd of type string, "
             "{\"cmd\":5}")}},
      {R"([{"cmd":"AC_POWER_ACK"}])",
       {},
       {line("warning",
             "解析失败: json: cannot read array into BaseCommand, [{\"cmd\":\"AC_POWER_ACK\"}]")}},
      {statusBad,
       {raw("status-push", statusBad)},
       {line("warning",
             "AC_STATUS_PUSH 解析失败: json: cannot read number 16.5 into field "
             "StatusPushCommand.minTemp of type int, raw=" +
                 statusBad)}},
      {R"({"cmd":"MAPPING_CHANGED"})",
       {raw("mapping-changed", R"({"cmd":"MAPPING_CHANGED"})"), {"(re-registration)", "", false}},
       {line("warning", "收到映射变更通知，准备重新注册")}},
      {R"({"cmd":"AC_SETTINGS_UPDATE","maxTemp":28,"allowControl":false})",
       {{"settings-update", R"({"allowControl":false,"cmd":"AC_SETTINGS_UPDATE","maxTemp":28})",
         false}},
       {}},
  };
  for (const auto& c : cases) {
    makeRoom();
    room->handleLine(c.text);
    EXPECT_EQ(events, c.events) << c.text;
    EXPECT_EQ(takeLog(), c.log) << c.text;
    // Holds for the AC_STATUS_PUSH row too, because a push that fails to parse must not store part
    // of itself.
    EXPECT_TRUE(room->Snapshot().ACStatus.empty()) << c.text;
  }
}

// The object before the stray "x" is complete and names a known command, yet no event may come of
// it: the line is read as one whole JSON text.
TEST_F(Dispatch, TrailingGarbageIsUnreadable) {
  room->handleLine(R"({"cmd":"AC_POWER_ACK"} x)");
  EXPECT_TRUE(events.empty());
  const auto log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  // A search limited to position 0 is a starts-with test. Only the start is compared, so the
  // parser's own wording may differ.
  EXPECT_EQ(log[0].rfind("level=warning msg=\"解析失败: ", 0), 0u) << log[0];
}

TEST_F(Dispatch, RegisterAckReplacesTheProfileAndIsEmittedBuilt) {
  // Settings are applied even before any acknowledgement. The two values stored here, 10 and
  // "early", would show up below if the acknowledgement merged into the profile instead of
  // replacing it.
  room->handleLine(R"({"cmd":"AC_SETTINGS_UPDATE","minTemp":10,"roomName":"early"})");
  EXPECT_EQ(roomInfo(), (Value{{"minTemp", 10}, {"roomName", "early"}}));
  events.clear();
  takeLog();

  room->handleLine(kAck);
  const Value info = roomInfo();
  // The profile has a fixed set of 29 keys, whatever the acknowledgement sends: missing ones are
  // filled in and unknown ones dropped.
  EXPECT_EQ(info.size(), 29u);
  EXPECT_EQ(info["roomNo"], "A01");
  EXPECT_EQ(info["minTemp"], 16);
  EXPECT_EQ(info["roomName"], "一号包间");
  EXPECT_FALSE(info.contains("extra"));
  EXPECT_EQ(info["lightDevices"][1],
            (Value{{"entity_id", "l2"}, {"device_name", "灯带"}, {"state", "on"}}));
  EXPECT_EQ(info["freshAirDevices"][0]["fanMode"], "low");
  // Inside a column that was sent, a missing list becomes null, not an empty list. A column that
  // was not sent at all is null itself, as col2 shows.
  EXPECT_EQ(info["col1"], (Value{{"autoOnSwitches", nullptr},
                                 {"autoOffSwitches", nullptr},
                                 {"visibleSwitches", {"single"}},
                                 {"controllableSwitches", {"single"}}}));
  EXPECT_TRUE(info["col2"].is_null());
  EXPECT_EQ(info["switchNames"]["col3"]["middle"], "中");
  // Once switchNames is sent, even with col3 alone, every column gets its full set of names, empty
  // where none was given.
  EXPECT_EQ(info["switchNames"]["col1"], (Value{{"single", ""}}));
  EXPECT_EQ(info["switchNames"]["col6"].size(), 6u);
  EXPECT_EQ(info["hideSupportInfo"], 0);
  EXPECT_EQ(room->RoomNo(), "A01");

  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "register-ack");
  EXPECT_FALSE(events[0].raw);
  Value payload = Value::parse(events[0].payload);
  EXPECT_EQ(payload["cmd"], "CLIENT_REGISTER_ACK");
  EXPECT_EQ(payload["result"], 0);
  EXPECT_EQ(payload["msg"], "ok");
  // Without the three reply fields, the event must equal the stored profile, so the page and the
  // room agree on the filled-in defaults.
  payload.erase("cmd");
  payload.erase("result");
  payload.erase("msg");
  EXPECT_EQ(payload, info);
  EXPECT_EQ(takeLog(),
            std::vector<std::string>{line("info",
                                          "[DEBUG] handleRegisterAck: freshAirOnlyMode=false "
                                          "lightOnlyMode=false hideMode=false raw=" +
                                              kAck)});
}

// A sparse or partly wrong acknowledgement still replaces the profile, with defaults for the rest.
TEST_F(Dispatch, SparseAcknowledgementFillsDefaults) {
  // The full profile comes first so that anything left over would be noticed: roomNo "A01" must
  // become "" and the fresh air list must become empty.
  room->handleLine(kAck);
  room->handleLine(
      R"({"cmd":"CLIENT_REGISTER_ACK","result":1,"minTemp":16.5,"maxTemp":30,"hideMode":true,)"
      R"("switchNames":{"col3":{"left":"L"}},"lightDevices":"bad"})");
  const Value info = roomInfo();
  EXPECT_EQ(info.size(), 29u);
  // A wrong type costs only its own field: 16.5 gives 0 while maxTemp from the same message is
  // still read as 30. A status push with the same mistake is rejected whole.
  EXPECT_EQ(info["minTemp"], 0);
  EXPECT_EQ(info["maxTemp"], 30);
  EXPECT_EQ(info["roomNo"], "");
  EXPECT_EQ(info["lightDevices"], Value::array());
  EXPECT_EQ(info["freshAirDevices"], Value::array());
  for (const char* col : {"col1", "col2", "col3", "col4", "col6"}) EXPECT_TRUE(info[col].is_null());
  EXPECT_EQ(info["switchNames"],
            (Value{{"col1", {{"single", ""}}},
                   {"col2", {{"left", ""}, {"right", ""}}},
                   {"col3", {{"left", "L"}, {"middle", ""}, {"right", ""}}},
                   {"col4", {{"first", ""}, {"second", ""}, {"third", ""}, {"fourth", ""}}},
                   {"col6",
                    {{"first", ""},
                     {"second", ""},
                     {"third", ""},
                     {"fourth", ""},
                     {"fifth", ""},
                     {"sixth", ""}}}}));
  ASSERT_EQ(events.size(), 2u);
  // The second event belongs to the sparse message. Its nonzero result reaches the page and does
  // not stop the profile from being replaced.
  EXPECT_EQ(Value::parse(events[1].payload)["result"], 1);
  EXPECT_NE(takeLog().back().find("hideMode=true"), std::string::npos);

  // With no switchNames key at all the value is null; the empty names are filled in only when the
  // key is present.
  room->handleLine(R"({"cmd":"CLIENT_REGISTER_ACK"})");
  EXPECT_TRUE(roomInfo()["switchNames"].is_null());
}

// A push sent after kAck and the top-level profile keys it should change. An empty patch means the
// profile stays as it was.
struct PushCase {
  const char* what;
  std::string text;
  Value expectedRoomInfoPatch;  // keys whose value changes from the acknowledged profile
};

TEST_F(Dispatch, PushesChangeTheirKeysOnly) {
  // Settings values are stored without a type check, so null and "28" are kept as sent, but
  // AC_SETTINGS_UPDATE leaves allowControl and lightEnabled alone. LIGHT_SETTINGS_UPDATE skips a
  // null column and a lightEnabled that is not a boolean. In device pushes a state of the wrong
  // type becomes "", and so does a missing fanMode, which replaces the earlier "low". An unknown
  // entity id changes nothing and adds no device.
  const std::vector<PushCase> cases = {
      {"settings update, null and unapplied keys",
       R"({"cmd":"AC_SETTINGS_UPDATE","minTemp":null,"maxTemp":"28","allowControl":false,"lightEnabled":false})",
       {{"minTemp", nullptr}, {"maxTemp", "28"}}},
      {"light settings update",
       R"({"cmd":"LIGHT_SETTINGS_UPDATE","col1":null,"col3":{"x":1},)"
       R"("switchNames":[1],"lightEnabled":"no"})",
       {{"col3", {{"x", 1}}}, {"switchNames", {1}}}},
      {"light settings enable",
       R"({"cmd":"LIGHT_SETTINGS_UPDATE","lightEnabled":false})",
       {{"lightEnabled", false}}},
      {"light status",
       R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"l1","state":"on"})",
       {{"lightDevices",
         {{{"entity_id", "l1"}, {"device_name", "主灯"}, {"state", "on"}},
          {{"entity_id", "l2"}, {"device_name", "灯带"}, {"state", "on"}}}}}},
      {"light state a number",
       R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"l2","state":1})",
       {{"lightDevices",
         {{{"entity_id", "l1"}, {"device_name", "主灯"}, {"state", "off"}},
          {{"entity_id", "l2"}, {"device_name", "灯带"}, {"state", ""}}}}}},
      {"unknown light", R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"l9","state":"on"})",
       Value::object()},
      {"fresh air without fanMode",
       R"({"cmd":"FRESHAIR_STATUS_PUSH","entityId":"f1","state":"fan_only"})",
       {{"freshAirDevices",
         {{{"entity_id", "f1"},
           {"device_name", "新风"},
           {"state", "fan_only"},
           {"fanMode", ""}}}}}},
      {"fresh air wrong types",
       R"({"cmd":"FRESHAIR_STATUS_PUSH","entityId":"f1","state":2,"fanMode":"HIGH"})",
       {{"freshAirDevices",
         {{{"entity_id", "f1"}, {"device_name", "新风"}, {"state", ""}, {"fanMode", "HIGH"}}}}}},
      {"unknown fresh air", R"({"cmd":"FRESHAIR_STATUS_PUSH","entityId":"f2","state":"fan_only"})",
       Value::object()},
  };
  for (const auto& c : cases) {
    makeRoom();
    room->handleLine(kAck);
    const Value before = roomInfo();
    events.clear();
    room->handleLine(c.text);
    Value expected = before;
    // The patch replaces whole top-level keys, which is why the device rows list every device,
    // including the unchanged one.
    expected.update(c.expectedRoomInfoPatch);
    EXPECT_EQ(roomInfo(), expected) << c.what;
    // The page gets exactly one event even when the profile did not change. Payloads are compared
    // as parsed values, since a built one may order its keys differently.
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(Value::parse(events[0].payload), Value::parse(c.text)) << c.what;
  }
}

// With no device list yet, a status push must not create one: the profile stays an empty object,
// while both pushes are still emitted.
TEST_F(Dispatch, PushesBeforeAnyAcknowledgementChangeNothingButSettings) {
  room->handleLine(R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"l1","state":"on"})");
  room->handleLine(R"({"cmd":"FRESHAIR_STATUS_PUSH","entityId":"f1","state":"on"})");
  EXPECT_EQ(roomInfo(), Value::object());
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(Dispatch, StatusPushReplacesAcStatusWhole) {
  room->handleLine(
      R"({"cmd":"AC_STATUS_PUSH","roomNo":"A01","currentTemp":26.5,"setTemp":24,"mode":"cool",)"
      R"("fanSpeed":"auto","swingMode":"off","swingModes":["off","vertical"],"power":"on",)"
      R"("minTemp":16,"maxTemp":30,"allowClientControl":true,"extra":1})");
  // Only these ten keys are stored; cmd, roomNo and extra from the push are left out.
  EXPECT_EQ(room->Snapshot().ACStatus, (Value{{"currentTemp", 26.5},
                                              {"setTemp", 24.0},
                                              {"mode", "cool"},
                                              {"fanSpeed", "auto"},
                                              {"swingMode", "off"},
                                              {"swingModes", {"off", "vertical"}},
                                              {"power", "on"},
                                              {"minTemp", 16},
                                              {"maxTemp", 30},
                                              {"allowClientControl", true}}));
  // Nothing is carried over from the push before: with only power sent, swingModes falls back to
  // null and currentTemp to 0.
  room->handleLine(R"({"cmd":"AC_STATUS_PUSH","power":"off"})");
  const Value status = room->Snapshot().ACStatus;
  EXPECT_TRUE(status["swingModes"].is_null());
  EXPECT_EQ(status["currentTemp"], 0.0);
  EXPECT_EQ(status["power"], "off");
  // An unreadable one leaves it as it was but still reaches the page.
  room->handleLine(R"({"cmd":"AC_STATUS_PUSH","power":"on","minTemp":16.5})");
  // The rejected push said power "on"; the stored "off" shows that none of its readable fields
  // were taken.
  EXPECT_EQ(room->Snapshot().ACStatus, status);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].payload, R"({"cmd":"AC_STATUS_PUSH","power":"on","minTemp":16.5})");
}

TEST_F(Dispatch, StatusPushWarningIsSpacedAndCut) {
  // An hour between warnings cannot run out during the test, so the second push must be logged
  // nowhere but still emitted.
  makeRoom(std::chrono::hours(1));
  const std::string head = R"({"cmd":"AC_STATUS_PUSH","minTemp":1.5,"mode":")";
  // The 2 bytes taken off make room for the closing quote and brace, giving exactly 600 bytes.
  const std::string push600 = head + std::string(600 - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(push600.size(), 600u);
  room->handleLine(push600);
  room->handleLine(push600);  // within the spacing: no line
  auto log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  // The raw text sits inside a longer quoted message, so the opening quote that quoteIfNeeded adds
  // is dropped. The closing quote stays and shows that the message ends right after the cut mark.
  EXPECT_NE(log[0].find("raw=" +
                        logger::quoteIfNeeded(push600.substr(0, 512) + "...(truncated)").substr(1)),
            std::string::npos);
  EXPECT_EQ(events.size(), 2u);

  // With no spacing both pushes below are logged, and the new room also starts with an empty log.
  makeRoom(std::chrono::milliseconds(0));
  // Exactly 512 bytes are quoted whole; a cut inside a character backs off to its start.
  const std::string push512 = head + std::string(512 - head.size() - 2, 'y') + "\"}";
  // The next character takes 3 bytes in UTF-8, at offsets 511 to 513. A plain cut at 512 would
  // keep its first byte alone, so the cut has to move back to 511.
  const std::string prefix = head + std::string(511 - head.size(), 'z');  // 511 bytes
  const std::string pushCJK = prefix + "温度\"}";                         // cut falls inside 温
  room->handleLine(push512);
  room->handleLine(pushCJK);
  log = takeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("raw=" + logger::quoteIfNeeded(push512).substr(1)), std::string::npos);
  const std::string cut = logger::quoteIfNeeded(prefix + "...(truncated)");
  EXPECT_NE(log[1].find("raw=" + cut.substr(1)), std::string::npos) << log[1];
  // Half a character would appear as a byte escape in the quoted line.
  EXPECT_EQ(log[1].find("\\x"), std::string::npos) << log[1];
}

// mktime reads the fields as local time and the id is written in local time, so the expected text
// is the same in every time zone.
TEST(RequestId, LocalTimeWithTruncatedMilliseconds) {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  // A negative value leaves it to mktime to work out whether daylight saving applies.
  tm.tm_isdst = -1;
  const auto base = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(net::makeRequestId(base + std::chrono::microseconds(123999)), "20250131235959.123");
  // Rounding 999.999 ms up would carry through the second and the day into February; truncating
  // keeps .999 and the same second.
  EXPECT_EQ(net::makeRequestId(base + std::chrono::microseconds(999999)), "20250131235959.999");
  EXPECT_EQ(net::makeRequestId(base), "20250131235959.000");
}

// A manager that was never connected makes each command return its error from the call itself. The
// fresh air call passes an empty entity id and still reports the missing connection.
TEST(Commands, WithoutConnectionEachFailsAtOnce) {
  net::Manager m(nullptr);
  EXPECT_EQ(net::AdjustTemp(m, "up").message(), "not connected");
  EXPECT_EQ(net::TogglePower(m, "on", std::nullopt).message(), "not connected");
  EXPECT_EQ(net::SetMode(m, "cool").message(), "not connected");
  EXPECT_EQ(net::SetFan(m, "low").message(), "not connected");
  EXPECT_EQ(net::SetSwing(m, "off").message(), "not connected");
  EXPECT_EQ(net::ControlFreshAir(m, "", "power", "on").message(), "not connected");
  EXPECT_EQ(net::ControlLight(m, "l1", "turn_on").message(), "not connected");
}

}  // namespace
