#pragma once
// Room: the room state and the handling of every received message. It owns no thread, socket or
// descriptor, so the handling can be driven on its own (tests, fuzzers); Manager owns one and
// feeds it from the read loop.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "net/payload.h"

namespace net {

class Room {
 public:
  struct State {
    Value RoomInfo = Value::object();
    Value ACStatus = Value::object();
  };

  // emit: the UI event sink, never called under the lock. statusWarnSpacing: least spacing of
  // status-push parse warnings. remap: what a MAPPING_CHANGED starts once it is handled (the
  // owner's re-registration); may be empty.
  Room(eventFn emit, std::chrono::milliseconds statusWarnSpacing, std::function<void()> remap);
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  // Dispatch of one received message. Any thread; handlers of concurrent calls do not interleave
  // their state changes.
  void handleLine(std::string_view text);

  // Independent copies of both tables, taken together.
  State Snapshot() const;
  std::string RoomNo() const;

 private:
  // Each takes the message text and the document handleLine parsed from it (parsed once).
  using Message = nlohmann::ordered_json;
  void handleRegisterAck(std::string_view text, const Message& message);
  void handleStatusPush(std::string_view text, const Message& message);
  void warnStatusPushUnmarshal(const std::string& error, std::string_view text);
  void handleFreshAirStatusPush(std::string_view text, const Message& message);
  void handleSettingsUpdate(std::string_view text, const Message& message);
  void handleLightStatusPush(std::string_view text, const Message& message);
  void updateLightDeviceState(const std::string& entityId, const std::string& state);  // mu held
  void handleLightSettingsUpdate(std::string_view text, const Message& message);
  void handleMappingChanged(std::string_view text, const Message& message);

  void emitEvent(const std::string& name, const Payload& payload);  // never under mu

  const eventFn emit;
  const std::chrono::milliseconds statusWarnSpacing_;
  const std::function<void()> remap_;

  mutable std::shared_mutex mu;  // guards the three below
  Value roomInfo = Value::object();
  Value acStatus = Value::object();
  std::optional<std::chrono::steady_clock::time_point> lastStatusPushUnmarshalWarn;
};

}  // namespace net
