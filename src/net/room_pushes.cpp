// Room: the status and settings pushes; each brings the room state up to date, then emits its
// event.
#include <mutex>

#include "logger/logger.h"
#include "net/room.h"
#include "net/room_values.h"
#include "types/records.h"

namespace net {
namespace {

constexpr std::size_t kStatusWarnQuoteLimit = 512;

// The settings an AC_SETTINGS_UPDATE may change, stored as they came (null included).
constexpr const char* kSettingsKeys[] = {
    "minTemp",          "maxTemp",         "roomName",         "clientDisplayText",
    "heatModeDisabled", "fanOnlyDisabled", "autoModeDisabled", "dryModeDisabled",
    "coolModeDisabled", "hideSupportInfo",
};

// The layout a LIGHT_SETTINGS_UPDATE may change, stored as they came unless null.
constexpr const char* kLightLayoutKeys[] = {"switchNames", "col1", "col2", "col3", "col4", "col6"};

template <class J>
std::string stringOr(const J& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// The first entry of roomInfo[listKey] whose entity_id is exactly `id`, or null.
Value* findDevice(Value& roomInfo, const char* listKey, const std::string& id) {
  const auto list = roomInfo.find(listKey);
  if (list == roomInfo.end() || !list->is_array()) return nullptr;
  for (auto& entry : *list) {
    if (entry.is_object() && stringOr(entry, "entity_id") == id) return &entry;
  }
  return nullptr;
}

}  // namespace

void Room::handleStatusPush(std::string_view text, const Message& message) {
  const auto push = types::read<types::StatusPushCommand>(message);
  if (push.error) {
    warnStatusPushUnmarshal(push.error.message(), text);
  } else {
    Value status = acStatusFromPush(push.value);
    std::unique_lock lock(mu);
    acStatus = std::move(status);
  }
  emitEvent("status-push", jsonRaw{std::string(text)});
}

void Room::warnStatusPushUnmarshal(const std::string& error, std::string_view text) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::unique_lock lock(mu);
    if (lastStatusPushUnmarshalWarn && now - *lastStatusPushUnmarshalWarn < statusWarnSpacing_) {
      return;
    }
    lastStatusPushUnmarshalWarn = now;
  }
  logger::Warnf("AC_STATUS_PUSH 解析失败: %v, raw=%s", error,
                truncateForLog(text, kStatusWarnQuoteLimit));
}

void Room::handleFreshAirStatusPush(std::string_view text, const Message& message) {
  // Fields that could not be read stay empty and are stored so.
  const types::FreshAirStatusPush push = types::read<types::FreshAirStatusPush>(message).value;
  {
    std::unique_lock lock(mu);
    if (Value* entry = findDevice(roomInfo, "freshAirDevices", push.entityId)) {
      // A new entry: only the four keys of a fresh-air entry, state and fanMode from the push.
      *entry = Value{{"entity_id", stringOr(*entry, "entity_id")},
                     {"device_name", stringOr(*entry, "device_name")},
                     {"state", push.state},
                     {"fanMode", push.fanMode}};
    }
  }
  emitEvent("freshair-status-push", jsonRaw{std::string(text)});
}

void Room::handleSettingsUpdate(std::string_view, const Message& message) {
  // Read again as a generic table: every key, sorted, of duplicates the last.
  Value settings(message);
  if (settings.is_object()) {
    std::unique_lock lock(mu);
    for (const char* key : kSettingsKeys) {
      if (const auto it = settings.find(key); it != settings.end()) roomInfo[key] = *it;
    }
  }
  emitEvent("settings-update", std::move(settings));
}

void Room::handleLightStatusPush(std::string_view text, const Message& message) {
  const std::string entityId = stringOr(message, "entityId");
  const std::string state = stringOr(message, "state");
  {
    std::unique_lock lock(mu);
    updateLightDeviceState(entityId, state);
  }
  emitEvent("light-status-push", jsonRaw{std::string(text)});
}

void Room::updateLightDeviceState(const std::string& entityId, const std::string& state) {
  if (Value* entry = findDevice(roomInfo, "lightDevices", entityId)) {
    *entry = Value{{"entity_id", stringOr(*entry, "entity_id")},
                   {"device_name", stringOr(*entry, "device_name")},
                   {"state", state}};
  }
}

void Room::handleLightSettingsUpdate(std::string_view text, const Message& message) {
  if (message.is_object()) {
    std::unique_lock lock(mu);
    for (const char* key : kLightLayoutKeys) {
      if (const auto it = message.find(key); it != message.end() && !it->is_null()) {
        roomInfo[key] = Value(*it);
      }
    }
    if (const auto it = message.find("lightEnabled"); it != message.end() && it->is_boolean()) {
      roomInfo["lightEnabled"] = it->get<bool>();
    }
  }
  emitEvent("light-settings-update", jsonRaw{std::string(text)});
}

void Room::handleMappingChanged(std::string_view text, const Message&) {
  logger::Warnf("收到映射变更通知，准备重新注册");
  emitEvent("mapping-changed", jsonRaw{std::string(text)});
  if (remap_) remap_();
}

}  // namespace net
