// Room: the inbound dispatcher, the registration acknowledgement and reads of the room state.
#include <mutex>
#include <utility>

#include "logger/logger.h"
#include "net/room.h"
#include "net/room_values.h"
#include "types/records.h"

namespace net {
namespace {

// An empty text counts as blank too, so the caller drops it before the parser could report it as
// an error.
bool isBlank(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
  }
  return true;
}

// Acknowledgements handed to the page whole, by event name.
struct PassThrough {
  std::string_view cmd;
  const char* event;
};
// These change no room state; the page receives the message text itself as the payload.
constexpr PassThrough kPassThrough[] = {
    {"AC_ADJUST_ACK", "adjust-ack"}, {"AC_POWER_ACK", "power-ack"}, {"AC_MODE_ACK", "mode-ack"},
    {"AC_FAN_ACK", "fan-ack"},       {"AC_SWING_ACK", "swing-ack"},
};

// Handlers that read the message themselves.
struct Route {
  std::string_view cmd;
  void (Room::*handler)(std::string_view, const nlohmann::ordered_json&);
};

}  // namespace

Room::Room(eventFn emitFn, std::chrono::milliseconds statusWarnSpacing, std::function<void()> remap)
    : emit(std::move(emitFn)), statusWarnSpacing_(statusWarnSpacing), remap_(std::move(remap)) {}

// Parses once, reads the command name, then tries the pass-through table, the handler table and
// the log-only names; the first exact match ends the search.
void Room::handleLine(std::string_view text) {
  if (isBlank(text)) return;
  const Result<Message> parsed = types::parseMessage(text);
  const Message& message = parsed.value;
  // A parse error is carried into the envelope, so the one check below covers both failures and
  // readBaseCommand sees only a parsed document.
  const Result<types::BaseCommand> envelope =
      parsed.error ? Result<types::BaseCommand>{{}, parsed.error} : types::readBaseCommand(message);
  if (envelope.error) {
    logger::Warnf("解析失败: %v, %s", envelope.error, text);
    return;
  }
  const types::BaseCommand& base = envelope.value;

  for (const auto& p : kPassThrough) {
    if (base.cmd == p.cmd) {
      emitEvent(p.event, jsonRaw{std::string(text)});
      return;
    }
  }
  // The table sits inside the member function because the handlers are private: at namespace scope
  // their addresses could not be taken.
  static constexpr Route kRoutes[] = {
      {"CLIENT_REGISTER_ACK", &Room::handleRegisterAck},
      {"AC_STATUS_PUSH", &Room::handleStatusPush},
      {"AC_SETTINGS_UPDATE", &Room::handleSettingsUpdate},
      {"FRESHAIR_STATUS_PUSH", &Room::handleFreshAirStatusPush},
      {"LIGHT_STATUS_PUSH", &Room::handleLightStatusPush},
      {"LIGHT_SETTINGS_UPDATE", &Room::handleLightSettingsUpdate},
      {"MAPPING_CHANGED", &Room::handleMappingChanged},
  };
  for (const auto& r : kRoutes) {
    if (base.cmd == r.cmd) {
      (this->*r.handler)(text, message);
      return;
    }
  }
  // From here on nothing is stored or emitted; the command only leaves a debug line.
  if (base.cmd == "LIGHT_CONTROL_ACK") {
    logger::Debugf("收到灯光控制应答");
  } else if (base.cmd == "FRESHAIR_CONTROL_ACK") {
    logger::Debugf("收到新风控制应答");
  } else {
    logger::Debugf("忽略未知命令: %s", base.cmd);
  }
}

void Room::handleRegisterAck(std::string_view text, const Message& message) {
  // What could be read is used; the rest stays at its default.
  const types::RegisterAckCommand ack = types::read<types::RegisterAckCommand>(message).value;
  logger::Infof(
      "[DEBUG] handleRegisterAck: freshAirOnlyMode=%v lightOnlyMode=%v hideMode=%v raw=%s",
      ack.freshAirOnlyMode, ack.lightOnlyMode, ack.hideMode, text);

  Value info = roomInfoFromAck(ack);
  // Copied before info is moved into roomInfo below. The three reply fields added next go to the
  // page only, never into the stored profile.
  Value payload = info;
  payload["cmd"] = ack.cmd;
  payload["result"] = ack.result;
  payload["msg"] = ack.msg;
  {
    // The profile is replaced whole, so values merged in by earlier pushes do not survive unless
    // the acknowledgement carries them. The block releases the lock before emitEvent, so a sink
    // may call Snapshot or RoomNo without deadlocking.
    std::unique_lock lock(mu);
    roomInfo = std::move(info);
  }
  emitEvent("register-ack", std::move(payload));
}

Room::State Room::Snapshot() const {
  std::shared_lock lock(mu);
  // The returned copies are built before the lock is released.
  return {roomInfo, acStatus};
}

std::string Room::RoomNo() const {
  std::shared_lock lock(mu);
  const auto it = roomInfo.find("roomNo");
  // Gives an empty string before the first registration, when roomInfo is still an empty object,
  // and for a roomNo that is not a string.
  return it != roomInfo.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void Room::emitEvent(const std::string& name, const Payload& payload) {
  // Calling an empty std::function would throw, so a Room without a sink just skips the event.
  if (emit) emit(name, payload);
}

}  // namespace net
