#pragma once
// The wire records exchanged with the central controller, and how they are written and read.
//
// Writing: records keep their declared key order; a key marked "omitted when empty" is left out
// when its string is empty. Reading (typed): keys match exactly, else without regard to ASCII
// case, in document order; unknown keys are ignored; a missing key or a null leaves the default;
// a value of the wrong JSON type leaves that one field at its default, the rest is still read,
// and the first such mismatch is reported as the decoding error.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace types {

using OrderedJSON = nlohmann::ordered_json;

// ---------- inbound ----------

struct BaseCommand {
  std::string cmd;
  std::string requestId;  // read, never used
};

struct LightDevice {
  std::string entity_id;
  std::string device_name;
  std::string state;
};

struct FreshAirDevice {
  std::string entity_id;
  std::string device_name;
  std::string state;
  std::string fanMode;
};

struct SwitchNames1Col {
  std::string single;
};
struct SwitchNames2Col {
  std::string left, right;
};
struct SwitchNames3Col {
  std::string left, middle, right;
};
struct SwitchNames4Col {
  std::string first, second, third, fourth;
};
struct SwitchNames6Col {
  std::string first, second, third, fourth, fifth, sixth;
};
struct SwitchNames {
  SwitchNames1Col col1;
  SwitchNames2Col col2;
  SwitchNames3Col col3;
  SwitchNames4Col col4;
  SwitchNames6Col col6;
};

// Each list is absent (null) when the message lacked it.
struct ColSettings {
  std::optional<std::vector<std::string>> autoOnSwitches;
  std::optional<std::vector<std::string>> autoOffSwitches;
  std::optional<std::vector<std::string>> visibleSwitches;
  std::optional<std::vector<std::string>> controllableSwitches;
};

struct RegisterAckCommand {
  std::string cmd;
  std::int64_t result = 0;
  std::string msg;
  std::string roomNo;
  std::string roomName;
  std::int64_t minTemp = 0;
  std::int64_t maxTemp = 0;
  std::int64_t currentSetTemp = 0;
  bool allowControl = false;
  std::string clientDisplayText;
  std::int64_t heatModeDisabled = 0;
  std::int64_t fanOnlyDisabled = 0;
  std::int64_t autoModeDisabled = 0;
  std::int64_t dryModeDisabled = 0;
  std::int64_t coolModeDisabled = 0;
  bool lightEnabled = false;
  std::vector<LightDevice> lightDevices;
  bool freshAirEnabled = false;
  std::vector<FreshAirDevice> freshAirDevices;
  std::optional<SwitchNames> switchNames;
  std::optional<ColSettings> col1;
  std::optional<ColSettings> col2;
  std::optional<ColSettings> col3;
  std::optional<ColSettings> col4;
  std::optional<ColSettings> col6;
  bool lightOnlyMode = false;
  bool freshAirOnlyMode = false;
  bool hideMode = false;
  bool acDisabled = false;
  std::string supportName;
  std::string supportPhone;
  std::int64_t hideSupportInfo = 0;
};

struct StatusPushCommand {
  std::string cmd;
  std::string roomNo;
  double currentTemp = 0;
  double setTemp = 0;
  std::string mode;
  std::string fanSpeed;
  std::string swingMode;
  std::optional<std::vector<std::string>> swingModes;
  std::string power;
  std::int64_t minTemp = 0;
  std::int64_t maxTemp = 0;
  bool allowClientControl = false;
};

struct FreshAirStatusPush {
  std::string cmd;
  std::string entityId;
  std::string state;
  std::string fanMode;
};

// ---------- outbound ----------

struct AdjustRequest {
  std::string cmd = "AC_ADJUST_REQ";
  std::string requestId, clientId, roomNo;
  std::string direction;
  std::int64_t step = 1;
};

struct PowerRequest {
  std::string cmd = "AC_POWER_REQ";
  std::string requestId, clientId, roomNo;
  std::string power;
  std::string mode;  // omitted when empty
};

struct ModeRequest {
  std::string cmd = "AC_MODE_REQ";
  std::string requestId, clientId, roomNo;
  std::string mode;
};

struct FanRequest {
  std::string cmd = "AC_FAN_REQ";
  std::string requestId, clientId, roomNo;
  std::string fanSpeed;
};

struct SwingRequest {
  std::string cmd = "AC_SWING_REQ";
  std::string requestId, clientId, roomNo;
  std::string swingMode;
};

struct LightControlRequest {
  std::string cmd = "LIGHT_CONTROL_REQ";
  std::string requestId;  // omitted when empty
  std::string entityId;
  std::string action;
};

struct FreshAirControlRequest {
  std::string cmd = "FRESHAIR_CONTROL_REQ";
  std::string requestId;  // omitted when empty
  std::string entityId;   // omitted when empty
  std::string action;
  std::string value;
};

// ---------- reading ----------

// Parses the text as exactly one JSON value (nothing but white space after it), documents nested
// absurdly deep refused. On failure the value is null and the error says why.
Result<OrderedJSON> parseMessage(std::string_view text);

// Reads the envelope of any inbound message. Fails when the message is a list, string, number
// or boolean, or when `cmd` or `requestId` is neither a string nor null; the value is then empty.
// A null message reads as one without `cmd`.
Result<BaseCommand> readBaseCommand(const OrderedJSON& message);

// Typed reading of a parsed message by the rules at the top of this file, for RegisterAckCommand,
// StatusPushCommand and FreshAirStatusPush; the error is the first type mismatch and the value
// what could be read. A null message reads as all defaults.
template <class R>
Result<R> read(const OrderedJSON& message);

// The same from a message text, for those three and BaseCommand: parse failures are reported and
// leave the value at its defaults.
template <class R>
Result<R> decode(std::string_view text);

// ---------- writing ----------

void to_json(OrderedJSON& j, const AdjustRequest& r);
void to_json(OrderedJSON& j, const PowerRequest& r);
void to_json(OrderedJSON& j, const ModeRequest& r);
void to_json(OrderedJSON& j, const FanRequest& r);
void to_json(OrderedJSON& j, const SwingRequest& r);
void to_json(OrderedJSON& j, const LightControlRequest& r);
void to_json(OrderedJSON& j, const FreshAirControlRequest& r);

// Compact UTF-8 text of a record or value.
std::string encodeCompact(const OrderedJSON& value);

}  // namespace types
