/*
 * Models one room of the simulated controller: it turns request text into reply and broadcast
 * texts and sends nothing itself. A scenario fills two JSON objects, the room's profile with its
 * light and fresh-air devices, and the air conditioner's live state, which a room may lack.
 * Requests are parsed once and passed by their cmd to a handler, which checks them, changes that
 * state and answers with an acknowledgement, plus a status push for everyone when something
 * changed. The push and settings methods change the same state from the operator's side and hand
 * back the message to send. Nothing here locks, so calls must not overlap.
 */
#include "model.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace sim {
namespace {

// Keys of the registration acknowledgement in the order a controller writes them.
// clang-format off
constexpr const char* kAckKeys[] = {
    "result", "msg", "roomNo", "roomName", "minTemp", "maxTemp", "currentSetTemp",
    "allowControl", "clientDisplayText", "heatModeDisabled", "fanOnlyDisabled",
    "autoModeDisabled", "dryModeDisabled", "coolModeDisabled", "lightEnabled", "lightDevices",
    "freshAirEnabled", "freshAirDevices", "switchNames", "col1", "col2", "col3", "col4", "col6",
    "lightOnlyMode", "freshAirOnlyMode", "hideMode", "acDisabled", "supportName",
    "supportPhone", "hideSupportInfo"};
// clang-format on

const std::set<std::string> kModes = {"cool", "heat", "dry", "fan_only", "auto"};
const std::set<std::string> kFanSpeeds = {"auto", "low", "medium", "high"};
const std::set<std::string> kFreshAirFans = {"auto", "low", "medium", "high"};

// Result codes of the acknowledgements.
constexpr int kOk = 0;
constexpr int kRefused = 1;      // valid request the unit cannot follow now
constexpr int kBadRequest = -1;  // malformed or unknown value
constexpr int kNoDevice = -2;    // no such device in this room
constexpr int kNotAllowed = -5;  // guest control disabled for this area

// A missing key or a value of another type gives the fallback: the string "26" does not count as
// 26, nor does true count as 1.
double number(const Json& obj, const char* key, double fallback) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// Missing and non-string values both read as "", which the request handlers then refuse as an
// unknown value or device.
std::string text(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whole degrees go out as JSON integers, like a controller that stores integers would send them.
Json temp(double t) {
  // 26.0 goes out as 26, while 25.5 stays a fraction.
  if (std::nearbyint(t) == t) return static_cast<long long>(t);
  return t;
}

// The same rule for message texts: 30.0 reads "30" and 25.5 reads "25.5".
std::string tempText(double t) {
  return std::nearbyint(t) == t ? fmt::format("{}", static_cast<long long>(t))
                                : fmt::format("{:.1f}", t);
}

// An acknowledgement starts with its cmd and the request's identifier, when it had one.
Json ackFor(const char* cmd, const Json& req) {
  Json ack = Json::object();
  ack["cmd"] = cmd;
  // An identifier that is not a string is left out of the acknowledgement.
  if (const auto it = req.find("requestId"); it != req.end() && it->is_string())
    ack["requestId"] = *it;
  return ack;
}

void setResult(Json& ack, int result, const std::string& msg) {
  ack["result"] = result;
  ack["msg"] = msg;
}

// Gives the profile key that switches a mode off, or null for an empty or unknown mode, so callers
// test the pointer before they look the key up.
const char* disabledFlagFor(const std::string& mode) {
  if (mode == "heat") return "heatModeDisabled";
  if (mode == "fan_only") return "fanOnlyDisabled";
  if (mode == "auto") return "autoModeDisabled";
  if (mode == "dry") return "dryModeDisabled";
  if (mode == "cool") return "coolModeDisabled";
  return nullptr;
}

// The state of a unit before the scenario's own values are laid over it. With an empty profile it
// is off, in cool mode, set to 26 within 16 to 30. The empty swingModes list means that swing
// requests are refused until a list is supplied.
Json defaultAc(const Json& profile) {
  Json ac = Json::object();
  ac["currentTemp"] = 26;
  ac["setTemp"] = temp(number(profile, "currentSetTemp", 26));
  ac["mode"] = "cool";
  ac["fanSpeed"] = "auto";
  ac["swingMode"] = "off";
  ac["swingModes"] = Json::array();
  ac["power"] = "off";
  // The limits are cut to whole degrees here, so 16.5 in the profile becomes 16. Limits given in
  // the scenario's "ac" object are taken as they stand.
  ac["minTemp"] = static_cast<long long>(number(profile, "minTemp", 16));
  ac["maxTemp"] = static_cast<long long>(number(profile, "maxTemp", 30));
  const auto allow = profile.find("allowControl");
  // Only an explicit false forbids control; a missing or non-boolean value allows it.
  ac["allowClientControl"] = allow == profile.end() || !allow->is_boolean() || allow->get<bool>();
  return ac;
}

}  // namespace

// An empty Error means success. On failure the room passed in keeps its contents.
Error Room::load(const std::string& path, Room* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot read scenario " + path);
  std::stringstream buf;
  buf << in.rdbuf();
  // The false turns exceptions off: bad JSON comes back as a discarded value, tested on the next
  // line.
  const Json scenario = Json::parse(buf.str(), nullptr, false);
  if (scenario.is_discarded()) return Error("scenario " + path + " is not valid JSON");
  return fromJson(scenario, out);
}

// Builds the new room in a local and moves it out only at the end, so a scenario refused halfway
// leaves *out as it was.
Error Room::fromJson(const Json& scenario, Room* out) {
  if (!scenario.is_object()) return Error("a scenario is a JSON object");
  const auto profile = scenario.find("profile");
  if (profile == scenario.end() || !profile->is_object())
    return Error("a scenario needs a \"profile\" object");
  Room room;
  room.profile_ = *profile;
  // A missing list is fine, but one of another type is refused here. The entries themselves are
  // not checked; findDevice skips those that are not objects.
  for (const char* list : {"lightDevices", "freshAirDevices"}) {
    const auto it = room.profile_.find(list);
    if (it != room.profile_.end() && !it->is_array())
      return Error(fmt::format("\"{}\" must be a list", list));
  }
  // Leaving "ac" out and setting it to null mean the same: a room with no air conditioner.
  if (const auto ac = scenario.find("ac"); ac != scenario.end() && !ac->is_null()) {
    if (!ac->is_object()) return Error("\"ac\" must be an object or null");
    room.ac_ = defaultAc(room.profile_);
    // Scenario keys replace defaults one at a time: {"setTemp": 24} changes the set temperature
    // and leaves the other defaults in place.
    for (const auto& [k, v] : ac->items()) room.ac_[k] = v;
  }
  // 0, the default, turns the limit on the rate of adjustments off.
  room.adjustMinInterval_ =
      std::chrono::milliseconds(static_cast<long long>(number(scenario, "adjustMinIntervalMs", 0)));
  // The clock belongs to the room being filled, not to the scenario. Without this line the move
  // below would replace it with the new room's own.
  room.now_ = out->now_;
  *out = std::move(room);
  return {};
}

// Walks the known keys and takes each value from the live unit where it has one, then from the
// profile. A key with no source is left out, except result and msg, which have defaults.
std::string Room::registerAck() const {
  Json ack = Json::object();
  ack["cmd"] = "CLIENT_REGISTER_ACK";
  std::set<std::string> known;
  for (const char* key : kAckKeys) {
    known.insert(key);
    const std::string k = key;
    if (hasAc() && (k == "minTemp" || k == "maxTemp")) {
      ack[k] = ac_[k];
    } else if (hasAc() && k == "currentSetTemp") {
      // This field is sent as a whole number: 25.5 goes out as 26 here, while statusPush sends
      // 25.5.
      ack[k] = std::lround(number(ac_, "setTemp", 0));
    } else if (hasAc() && k == "allowControl") {
      // The live flag wins over the profile's, so the answer agrees with what acRefused will
      // enforce.
      ack[k] = controlAllowed();
    } else if (const auto it = profile_.find(k); it != profile_.end()) {
      ack[k] = *it;
    } else if (k == "result") {
      // Reached only when the profile has no "result" of its own, so a scenario can make
      // registration answer with another code.
      ack[k] = 0;
    } else if (k == "msg") {
      ack[k] = "";
    }
  }
  // Profile keys outside the known list are passed on too, after the known ones.
  for (const auto& [k, v] : profile_.items())
    if (!known.count(k)) ack[k] = v;
  return ack.dump();
}

// Sends the unit's whole state, not just what changed. The state is copied last, so a key in it
// replaces a field of the same name set above. Callers make sure there is a unit first.
std::string Room::statusPush() const {
  Json push = Json::object();
  push["cmd"] = "AC_STATUS_PUSH";
  push["roomNo"] = text(profile_, "roomNo");
  for (const auto& [k, v] : ac_.items()) push[k] = v;
  return push.dump();
}

// Stricter than defaultAc: anything but a boolean true refuses, so a later 1 or a missing flag
// blocks the guest.
bool Room::controlAllowed() const {
  const auto it = ac_.find("allowClientControl");
  return it != ac_.end() && it->is_boolean() && it->get<bool>();
}

// Returns a pointer into the profile, so that callers can change the device in place. It must not
// be kept once the list is replaced, as a settings update can do. With duplicate identifiers the
// first entry wins.
Json* Room::findDevice(const char* list, const std::string& entityId) {
  const auto it = profile_.find(list);
  if (it == profile_.end() || !it->is_array()) return nullptr;
  for (auto& dev : *it)
    if (dev.is_object() && text(dev, "entity_id") == entityId) return &dev;
  return nullptr;
}

// Input that cannot be dispatched gives no reply and no broadcast, only the reason in the third
// field. A refusal by a handler is different: it is still acknowledged.
Reaction Room::handle(const std::string& message) {
  const Json req = Json::parse(message, nullptr, false);
  if (req.is_discarded() || !req.is_object()) return {{}, {}, "not a JSON object"};
  const auto cmd = req.find("cmd");
  if (cmd == req.end() || !cmd->is_string()) return {{}, {}, "no cmd"};
  const std::string name = cmd->get<std::string>();
  if (name == "CLIENT_REGISTER") {
    Reaction r;
    r.reply.push_back(registerAck());
    // The client gets its acknowledgement first, then the current state. A room without a unit
    // sends the acknowledgement alone.
    if (hasAc()) r.reply.push_back(statusPush());
    return r;
  }
  if (name == "AC_ADJUST_REQ") return adjust(req);
  if (name == "AC_POWER_REQ") return power(req);
  if (name == "AC_MODE_REQ") return mode(req);
  if (name == "AC_FAN_REQ") return fan(req);
  if (name == "AC_SWING_REQ") return swing(req);
  if (name == "LIGHT_CONTROL_REQ") return light(req);
  if (name == "FRESHAIR_CONTROL_REQ") return freshAir(req);
  return {{}, {}, "unknown cmd " + name};
}

// Every air-conditioner request is first checked for a unit and for the guest's permission.
bool Room::acRefused(Json& ack) const {
  // The unit comes first because controlAllowed is also false without one; the other way round, a
  // room with no unit would answer -5 instead of -2.
  if (!hasAc()) {
    setResult(ack, kNoDevice, "本区域未配置空调");
    return true;
  }
  if (!controlAllowed()) {
    setResult(ack, kNotAllowed, "该区域已禁用客户端控制");
    return true;
  }
  return false;
}

// The checks run from the request itself to the unit's state, then the rate and the limits, and
// the first that fails decides the answer. reasonCode is sent in each case and stays 0 on success.
Reaction Room::adjust(const Json& req) {
  Json ack = ackFor("AC_ADJUST_ACK", req);
  int reason = 0;
  if (acRefused(ack)) {
    reason = ack["result"] == kNotAllowed ? 403 : 404;
  } else {
    const std::string dir = text(req, "direction");
    const auto stepIt = req.find("step");
    // A step may be left out, which counts as 1. Otherwise it must be a JSON integer from 1 to 10,
    // so 0, 11, 0.5 and "2" are refused.
    const bool stepOk =
        stepIt == req.end() || (stepIt->is_number_integer() && stepIt->get<long long>() > 0 &&
                                stepIt->get<long long>() <= 10);
    // A bad step is replaced by 1 so that a string is never converted to a number, which would
    // throw. The request is still refused below.
    const double step = stepIt == req.end() || !stepOk ? 1 : stepIt->get<double>();
    const double cur = number(ac_, "setTemp", 26);
    // Anything but "down" counts upwards here, which is harmless because a wrong direction is
    // refused before target is used.
    const double target = dir == "down" ? cur - step : cur + step;
    const double lo = number(ac_, "minTemp", 16), hi = number(ac_, "maxTemp", 30);
    const std::string mode = text(ac_, "mode");
    const auto now = now_();
    if (dir != "up" && dir != "down") {
      setResult(ack, kBadRequest, "无效的调温方向"), reason = 400;
    } else if (!stepOk) {
      setResult(ack, kBadRequest, "无效的调温步长"), reason = 400;
    } else if (text(ac_, "power") != "on") {
      setResult(ack, kRefused, "空调未开机，无法调温"), reason = 409;
    } else if (mode != "cool" && mode != "heat") {
      setResult(ack, kRefused, "当前模式无需调温"), reason = 409;
    } else if (adjustMinInterval_.count() > 0 && lastAdjust_ &&
               now - *lastAdjust_ < adjustMinInterval_) {
      setResult(ack, kRefused, "操作过于频繁，请稍后再试"), reason = 429;
    } else if (target > hi) {
      // A step past the limit is refused, not shortened: at 29 with a maximum of 30, a step of 2
      // aims at 31 and the setting stays 29.
      setResult(ack, kRefused, "已达最高温度" + tempText(hi) + "°C"), reason = 400;
    } else if (target < lo) {
      setResult(ack, kRefused, "已达最低温度" + tempText(lo) + "°C"), reason = 400;
    } else {
      // Only accepted adjustments restart the interval, so refused attempts do not prolong the
      // wait.
      lastAdjust_ = now;
      ac_["setTemp"] = temp(target);
      setResult(ack, kOk, "温度已设定为" + tempText(target) + "°C");
      ack["newSetTemp"] = temp(target);
    }
  }
  ack["reasonCode"] = reason;
  Reaction r{{ack.dump()}, {}, {}};
  // No comparison with the old state is needed, as an accepted step is at least 1 and moves the
  // setting.
  if (ack["result"] == kOk) r.broadcast.push_back(statusPush());
  return r;
}

Reaction Room::power(const Json& req) {
  Json ack = ackFor("AC_POWER_ACK", req);
  // This copy shows at the end whether anything changed. Switching on a unit that already runs in
  // the wanted mode succeeds without a push.
  const Json before = ac_;
  if (!acRefused(ack)) {
    const std::string want = text(req, "power");
    const std::string mode = text(req, "mode");
    const char* flag = disabledFlagFor(mode);
    if (want != "on" && want != "off") {
      // The checks on mode below apply to "on" only; with "off" the mode is ignored, even an
      // unknown one.
      setResult(ack, kBadRequest, "无效的开关参数");
    } else if (want == "on" && !mode.empty() && !kModes.count(mode)) {
      // Only the number 1 disables a mode, because number() reads true as the fallback 0.
      setResult(ack, kBadRequest, "不支持的模式: " + mode);
    } else if (want == "on" && flag && number(profile_, flag, 0) == 1) {
      setResult(ack, kRefused, "该模式已被禁用");
    } else {
      ac_["power"] = want;
      // Power and mode change together, so one push reports both.
      if (want == "on" && !mode.empty()) ac_["mode"] = mode;
      setResult(ack, kOk, want == "on" ? "空调已开启" : "空调已关闭");
    }
  }
  // Reports the state after the request, so a refused client learns what really holds. Without a
  // unit it is "off".
  ack["power"] = hasAc() ? ac_["power"] : Json("off");
  Reaction r{{ack.dump()}, {}, {}};
  if (ac_ != before) r.broadcast.push_back(statusPush());
  return r;
}

Reaction Room::mode(const Json& req) {
  Json ack = ackFor("AC_MODE_ACK", req);
  const Json before = ac_;
  if (!acRefused(ack)) {
    const std::string want = text(req, "mode");
    const char* flag = disabledFlagFor(want);
    if (!kModes.count(want)) {
      // An unknown mode is reported even while the unit is off; a disabled one is reported only
      // once it is on.
      setResult(ack, kBadRequest, "不支持的模式: " + want);
    } else if (text(ac_, "power") != "on") {
      setResult(ack, kRefused, "空调未开机");
    } else if (flag && number(profile_, flag, 0) == 1) {
      setResult(ack, kRefused, "该模式已被禁用");
    } else {
      ac_["mode"] = want;
      setResult(ack, kOk, "模式已切换");
    }
  }
  // After a refusal this is the mode still in force, not the one asked for.
  ack["mode"] = hasAc() ? ac_["mode"] : Json("");
  Reaction r{{ack.dump()}, {}, {}};
  if (ac_ != before) r.broadcast.push_back(statusPush());
  return r;
}

// Works like mode(), but no profile flag can disable a fan speed. Choosing the current speed again
// is acknowledged without a push.
Reaction Room::fan(const Json& req) {
  Json ack = ackFor("AC_FAN_ACK", req);
  const Json before = ac_;
  if (!acRefused(ack)) {
    const std::string want = text(req, "fanSpeed");
    if (!kFanSpeeds.count(want)) {
      setResult(ack, kBadRequest, "不支持的风速: " + want);
    } else if (text(ac_, "power") != "on") {
      setResult(ack, kRefused, "空调未开机");
    } else {
      ac_["fanSpeed"] = want;
      setResult(ack, kOk, "风速已切换");
    }
  }
  ack["fanSpeed"] = hasAc() ? ac_["fanSpeed"] : Json("");
  Reaction r{{ack.dump()}, {}, {}};
  if (ac_ != before) r.broadcast.push_back(statusPush());
  return r;
}

Reaction Room::swing(const Json& req) {
  Json ack = ackFor("AC_SWING_ACK", req);
  const Json before = ac_;
  if (!acRefused(ack)) {
    const std::string want = text(req, "swingMode");
    const auto modes = ac_.find("swingModes");
    // The allowed values come from the unit's own list, not from a fixed set. With the default
    // empty list even "off" is refused.
    const bool offered = modes != ac_.end() && modes->is_array() &&
                         std::find(modes->begin(), modes->end(), Json(want)) != modes->end();
    if (!offered) {
      setResult(ack, kBadRequest, "不支持的摆风模式: " + want);
    } else if (text(ac_, "power") != "on") {
      setResult(ack, kRefused, "空调未开机");
    } else {
      ac_["swingMode"] = want;
      setResult(ack, kOk, "摆风已切换");
    }
  }
  ack["swingMode"] = hasAc() ? ac_["swingMode"] : Json("");
  Reaction r{{ack.dump()}, {}, {}};
  if (ac_ != before) r.broadcast.push_back(statusPush());
  return r;
}

// Lights do not pass through acRefused, so they work in a room without a unit and while guest
// control is disabled. Their state lives in the profile, so the next registration reports it.
Reaction Room::light(const Json& req) {
  Json ack = ackFor("LIGHT_CONTROL_ACK", req);
  const std::string id = text(req, "entityId");
  const std::string action = text(req, "action");
  ack["entityId"] = id;
  Json* dev = findDevice("lightDevices", id);
  Reaction r;
  if (!dev) {
    setResult(ack, kNoDevice, "未找到灯光设备: " + id);
  } else if (action != "turn_on" && action != "turn_off") {
    setResult(ack, kBadRequest, "无效的灯光操作: " + action);
  } else {
    const std::string state = action == "turn_on" ? "on" : "off";
    setResult(ack, kOk, state == "on" ? "灯光已打开" : "灯光已关闭");
    // A light already in the wanted state is acknowledged but not broadcast.
    if (text(*dev, "state") != state) {
      std::string push;
      setLight(id, state, &push);
      r.broadcast.push_back(push);
    }
  }
  r.reply.insert(r.reply.begin(), ack.dump());
  return r;
}

Reaction Room::freshAir(const Json& req) {
  Json ack = ackFor("FRESHAIR_CONTROL_ACK", req);
  const std::string id = text(req, "entityId");
  const std::string action = text(req, "action");
  const std::string value = text(req, "value");
  ack["entityId"] = id;
  Json* dev = findDevice("freshAirDevices", id);
  Reaction r;
  if (!dev) {
    setResult(ack, kNoDevice, "未找到新风设备: " + id);
  } else if (action == "power" && (value == "on" || value == "off")) {
    setResult(ack, kOk, value == "on" ? "新风已开启" : "新风已关闭");
    // A running device is stored as "fan_only", not "on": power "on" turns the state "off" into
    // "fan_only".
    const std::string state = value == "on" ? "fan_only" : "off";
    if (text(*dev, "state") != state) {
      std::string push;
      // setFreshAir writes both fields, so the current fan mode is handed back unchanged.
      setFreshAir(id, state, text(*dev, "fanMode"), &push);
      r.broadcast.push_back(push);
    }
  } else if (action == "fan" && kFreshAirFans.count(value)) {
    setResult(ack, kOk, "新风风速已切换");
    if (text(*dev, "fanMode") != value) {
      std::string push;
      // The state is kept, so choosing a fan speed does not start a device that is off.
      setFreshAir(id, text(*dev, "state"), value, &push);
      r.broadcast.push_back(push);
    }
  } else {
    // Also the answer to a known action with a wrong value, such as power with "low".
    setResult(ack, kBadRequest, "无效的新风操作: " + action + " " + value);
  }
  r.reply.insert(r.reply.begin(), ack.dump());
  return r;
}

// Lays the given fields over the unit's state without checking them against the limits, then
// returns the whole state as the push, not only those fields.
Error Room::pushStatus(const Json& fields, std::string* push) {
  if (!fields.is_object()) return Error("push-status needs a JSON object");
  // A room without a unit gains one here, from the defaults, and its requests are no longer
  // refused for lack of a unit.
  if (!hasAc()) ac_ = defaultAc(profile_);
  for (const auto& [k, v] : fields.items()) ac_[k] = v;
  *push = statusPush();
  return {};
}

// The message carries only the fields given. They are stored in the profile as well, so that
// clients registering later see them.
Error Room::settingsUpdate(const Json& fields, std::string* push) {
  if (!fields.is_object()) return Error("settings needs a JSON object");
  Json msg = Json::object();
  msg["cmd"] = "AC_SETTINGS_UPDATE";
  for (const auto& [k, v] : fields.items()) {
    msg[k] = v;
    profile_[k] = v;
    // The limits and the control flag live in the air conditioner's model too.
    if (hasAc() && (k == "minTemp" || k == "maxTemp")) ac_[k] = v;
    // The unit keeps this flag under another name, and controlAllowed reads only that one. Without
    // this line the change would be announced but not enforced.
    if (hasAc() && k == "allowControl") ac_["allowClientControl"] = v;
  }
  *push = msg.dump();
  return {};
}

Error Room::lightSettingsUpdate(const Json& fields, std::string* push) {
  if (!fields.is_object()) return Error("light-settings needs a JSON object");
  Json msg = Json::object();
  msg["cmd"] = "LIGHT_SETTINGS_UPDATE";
  for (const auto& [k, v] : fields.items()) {
    msg[k] = v;
    // A null is sent to the clients but does not overwrite the stored value.
    if (!v.is_null()) profile_[k] = v;
  }
  *push = msg.dump();
  return {};
}

// The push is built and success returned even for an identifier the room does not have; only the
// stored state is then left alone.
Error Room::setLight(const std::string& entityId, const std::string& state, std::string* push) {
  if (Json* dev = findDevice("lightDevices", entityId)) (*dev)["state"] = state;
  Json msg = Json::object();
  msg["cmd"] = "LIGHT_STATUS_PUSH";
  msg["entityId"] = entityId;
  msg["state"] = state;
  *push = msg.dump();
  return {};
}

// Writes both fields at once, so a caller changing one must pass the current value of the other.
// As in setLight, an unknown device still gives a push.
Error Room::setFreshAir(const std::string& entityId, const std::string& state,
                        const std::string& fanMode, std::string* push) {
  if (Json* dev = findDevice("freshAirDevices", entityId)) {
    (*dev)["state"] = state;
    (*dev)["fanMode"] = fanMode;
  }
  Json msg = Json::object();
  msg["cmd"] = "FRESHAIR_STATUS_PUSH";
  msg["entityId"] = entityId;
  msg["state"] = state;
  msg["fanMode"] = fanMode;
  *push = msg.dump();
  return {};
}

}  // namespace sim
