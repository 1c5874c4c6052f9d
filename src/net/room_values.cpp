/*
 * Turns the typed records of a registration acknowledgement and a status push into keyed values,
 * and shortens message text for the log. The two record converters copy fields under fixed keys
 * and pass optional parts to small helpers, which turn an absent part into null, so a key is
 * present whether or not the message carried it. Nothing is kept between calls: a result depends
 * on the arguments alone.
 */
#include "net/room_values.h"

namespace net {
namespace {

// Absent and empty stay distinct: no list gives null, while a list without entries is still passed
// on as a list.
Value stringList(const std::optional<std::vector<std::string>>& list) {
  if (!list) return nullptr;
  return Value(*list);
}

// Null can appear at two depths: for the whole column when the record has none, or for a single
// key when the column is there but that list is not.
Value colSettings(const std::optional<types::ColSettings>& col) {
  if (!col) return nullptr;
  return Value{
      {"autoOnSwitches", stringList(col->autoOnSwitches)},
      {"autoOffSwitches", stringList(col->autoOffSwitches)},
      {"visibleSwitches", stringList(col->visibleSwitches)},
      {"controllableSwitches", stringList(col->controllableSwitches)},
  };
}

}  // namespace

Value convertSwitchNames(const std::optional<types::SwitchNames>& names) {
  if (!names) return nullptr;
  const auto& n = *names;
  return Value{
      {"col1", {{"single", n.col1.single}}},
      {"col2", {{"left", n.col2.left}, {"right", n.col2.right}}},
      {"col3", {{"left", n.col3.left}, {"middle", n.col3.middle}, {"right", n.col3.right}}},
      {"col4",
       {{"first", n.col4.first},
        {"second", n.col4.second},
        {"third", n.col4.third},
        {"fourth", n.col4.fourth}}},
      {"col6",
       {{"first", n.col6.first},
        {"second", n.col6.second},
        {"third", n.col6.third},
        {"fourth", n.col6.fourth},
        {"fifth", n.col6.fifth},
        {"sixth", n.col6.sixth}}},
  };
}

Value roomInfoFromAck(const types::RegisterAckCommand& a) {
  // Starting from an array means a room without lights yields an empty list, not null.
  Value lights = Value::array();
  for (const auto& d : a.lightDevices) {
    lights.push_back(
        {{"entity_id", d.entity_id}, {"device_name", d.device_name}, {"state", d.state}});
  }
  Value freshAir = Value::array();
  for (const auto& d : a.freshAirDevices) {
    freshAir.push_back({{"entity_id", d.entity_id},
                        {"device_name", d.device_name},
                        {"state", d.state},
                        {"fanMode", d.fanMode}});
  }
  Value info = Value::object();
  info["roomNo"] = a.roomNo;
  info["roomName"] = a.roomName;
  info["minTemp"] = a.minTemp;
  info["maxTemp"] = a.maxTemp;
  info["currentSetTemp"] = a.currentSetTemp;
  info["allowControl"] = a.allowControl;
  info["clientDisplayText"] = a.clientDisplayText;
  info["heatModeDisabled"] = a.heatModeDisabled;
  info["fanOnlyDisabled"] = a.fanOnlyDisabled;
  info["autoModeDisabled"] = a.autoModeDisabled;
  info["dryModeDisabled"] = a.dryModeDisabled;
  info["coolModeDisabled"] = a.coolModeDisabled;
  info["lightEnabled"] = a.lightEnabled;
  info["lightDevices"] = std::move(lights);
  info["freshAirEnabled"] = a.freshAirEnabled;
  info["freshAirDevices"] = std::move(freshAir);
  info["switchNames"] = convertSwitchNames(a.switchNames);
  info["col1"] = colSettings(a.col1);
  info["col2"] = colSettings(a.col2);
  info["col3"] = colSettings(a.col3);
  info["col4"] = colSettings(a.col4);
  info["col6"] = colSettings(a.col6);
  info["lightOnlyMode"] = a.lightOnlyMode;
  info["freshAirOnlyMode"] = a.freshAirOnlyMode;
  info["hideMode"] = a.hideMode;
  info["acDisabled"] = a.acDisabled;
  info["supportName"] = a.supportName;
  info["supportPhone"] = a.supportPhone;
  info["hideSupportInfo"] = a.hideSupportInfo;
  return info;
}

Value acStatusFromPush(const types::StatusPushCommand& p) {
  Value status = Value::object();
  status["currentTemp"] = p.currentTemp;
  status["setTemp"] = p.setTemp;
  status["mode"] = p.mode;
  status["fanSpeed"] = p.fanSpeed;
  status["swingMode"] = p.swingMode;
  status["swingModes"] = stringList(p.swingModes);
  status["power"] = p.power;
  status["minTemp"] = p.minTemp;
  status["maxTemp"] = p.maxTemp;
  status["allowClientControl"] = p.allowClientControl;
  return status;
}

std::string truncateForLog(std::string_view text, std::size_t limit) {
  // Past this check the text is longer than limit, so reading text[cut] at cut == limit stays in
  // bounds.
  if (text.size() <= limit) return std::string(text);
  // Back off to the start of the character the cut would split, so the line stays valid UTF-8.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // With two three-byte characters and limit 4, byte 4 is a continuation byte and byte 3 starts
  // the second character, so cut ends at 3 and one character is kept. The suffix comes on top of
  // the limit.
  std::string out(text.substr(0, cut));
  out += "...(truncated)";
  return out;
}

}  // namespace net
