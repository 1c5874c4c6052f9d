// handleLine on a realistic mix of pushes and acknowledgements, with a no-op event sink.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "net/room.h"

namespace {

// Times net::Room::handleLine on a rotating mix, a repeated status push, a repeated registration
// answer and a line that fails to parse. The lines are built once at start-up and only read
// afterwards; kMix copies the three strings above it, so it must stay below them. Each benchmark
// makes its own Room before its timed loop, so no room state passes from one to the next, and
// reports lines per second.
const std::string kAck =
    R"({"cmd":"CLIENT_REGISTER_ACK","result":0,"msg":"注册成功","roomNo":"A01","roomName":"一号包间",)"
    R"("minTemp":16,"maxTemp":30,"currentSetTemp":24,"allowControl":true,"clientDisplayText":"欢迎",)"
    R"("heatModeDisabled":0,"fanOnlyDisabled":0,"autoModeDisabled":0,"dryModeDisabled":1,)"
    R"("coolModeDisabled":0,"lightEnabled":true,"lightDevices":[)"
    R"({"entity_id":"switch.a01_1","device_name":"主灯","state":"on"},)"
    R"({"entity_id":"switch.a01_2","device_name":"灯带","state":"off"},)"
    R"({"entity_id":"switch.a01_3","device_name":"射灯","state":"off"}],"freshAirEnabled":true,)"
    R"("freshAirDevices":[{"entity_id":"fan.a01","device_name":"新风","state":"fan_only","fanMode":"low"}],)"
    R"("switchNames":{"col3":{"left":"主灯","middle":"灯带","right":"射灯"}},)"
    R"("col3":{"autoOnSwitches":[],"autoOffSwitches":["left"],"visibleSwitches":["left","middle","right"],)"
    R"("controllableSwitches":["left","middle","right"]},"lightOnlyMode":false,"freshAirOnlyMode":false,)"
    R"("hideMode":false,"acDisabled":false,"supportName":"前台","supportPhone":"8001","hideSupportInfo":0})";

// A busy room between two reconnects: mostly status pushes, the acknowledgements of a few
// commands, light and fresh-air changes, one settings change and one registration answer.
const std::string kStatus1 =
    R"({"cmd":"AC_STATUS_PUSH","roomNo":"A01","currentTemp":26.5,"setTemp":24,"mode":"cool","fanSpeed":"auto","swingMode":"off","swingModes":["off","vertical","horizontal","both"],"power":"on","minTemp":16,"maxTemp":30,"allowClientControl":true})";
// Differs from kStatus1 in currentTemp (26.4 against 26.5) and fanSpeed (low against auto), so
// alternating the two makes neighbouring pushes carry changed values.
const std::string kStatus2 =
    R"({"cmd":"AC_STATUS_PUSH","roomNo":"A01","currentTemp":26.4,"setTemp":24,"mode":"cool","fanSpeed":"low","swingMode":"off","swingModes":["off","vertical","horizontal","both"],"power":"on","minTemp":16,"maxTemp":30,"allowClientControl":true})";
// Ten of the twenty lines are status pushes, so they carry half the weight in the average. Adding
// or removing an entry shifts that weight, and results no longer compare with earlier runs.
const std::vector<std::string> kMix = {
    kStatus1,
    kStatus2,
    kStatus1,
    kStatus2,
    kStatus1,
    kStatus2,
    kStatus1,
    kStatus2,
    kStatus1,
    kStatus2,
    R"({"cmd":"AC_ADJUST_ACK","requestId":"20250131235959.123","result":0,"msg":"ok","newSetTemp":25})",
    R"({"cmd":"AC_POWER_ACK","requestId":"20250131235959.456","result":0,"msg":"ok","power":"on"})",
    R"({"cmd":"AC_FAN_ACK","requestId":"20250131235959.789","result":0,"msg":"ok","fanSpeed":"low"})",
    R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"switch.a01_2","state":"on"})",
    R"({"cmd":"LIGHT_STATUS_PUSH","entityId":"switch.a01_2","state":"off"})",
    R"({"cmd":"LIGHT_CONTROL_ACK","requestId":"20250131235959.789","result":0})",
    R"({"cmd":"FRESHAIR_STATUS_PUSH","entityId":"fan.a01","state":"fan_only","fanMode":"high"})",
    R"({"cmd":"AC_SETTINGS_UPDATE","minTemp":18,"maxTemp":28,"roomName":"一号包间"})",
    R"({"cmd":"LIGHT_SETTINGS_UPDATE","switchNames":{"col3":{"left":"主灯","middle":"灯带","right":"射灯"}},"lightEnabled":true})",
    kAck,
};

void HandleLineMix(benchmark::State& state) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  net::Room room([](const std::string&, const net::Payload&) {}, std::chrono::seconds(5), [] {});
  // Registers the room before timing starts. kAck comes last in kMix, so without this the first
  // nineteen lines would meet a room that has had no registration answer.
  room.handleLine(kAck);
  std::size_t i = 0;
  for (auto _ : state) {
    room.handleLine(kMix[i]);
    // Keeps i within 0 to 19: after entry 19 the increment gives 20, the size, and i returns to 0.
    // A run may stop mid-pass: 45 iterations are two passes plus five status pushes.
    if (++i == kMix.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  // The logger has to let go of the handle before fclose, or a later log line would go to a closed
  // stream.
  logger::setOutputForTest(nullptr);
  std::fclose(devnull);
}
BENCHMARK(HandleLineMix);

// The room never receives kAck here, and from the second iteration on the push repeats the values
// of the one before.
void HandleLineStatusPush(benchmark::State& state) {
  net::Room room([](const std::string&, const net::Payload&) {}, std::chrono::seconds(5), [] {});
  for (auto _ : state) room.handleLine(kStatus1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HandleLineStatusPush);

void HandleLineRegisterAck(benchmark::State& state) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  net::Room room([](const std::string&, const net::Payload&) {}, std::chrono::seconds(5), [] {});
  for (auto _ : state) room.handleLine(kAck);
  state.SetItemsProcessed(state.iterations());
  logger::setOutputForTest(nullptr);
  std::fclose(devnull);
}
BENCHMARK(HandleLineRegisterAck);

// A peer's line that is not JSON is logged whole, quoted: a kilobyte of text with quotes in it.
void HandleLineBadLine(benchmark::State& state) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  net::Room room([](const std::string&, const net::Payload&) {}, std::chrono::seconds(5), [] {});
  // The leading tag makes the text invalid JSON from its first character. It is joined outside the
  // loop, so the copying is not timed.
  const std::string bad = "<html>" + kStatus1.substr(0, kStatus1.size() - 1) + kAck;
  for (auto _ : state) room.handleLine(bad);
  state.SetItemsProcessed(state.iterations());
  logger::setOutputForTest(nullptr);
  std::fclose(devnull);
}
BENCHMARK(HandleLineBadLine);

}  // namespace
