#pragma once
// The simulated room: its profile, air conditioner, lights and fresh-air unit, and the answers
// a central controller gives to each request. No I/O here; the server sends what this returns.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace sim {

// Key order matters on the wire (a real controller writes its records in declared order).
using Json = nlohmann::ordered_json;

// What one inbound message causes: messages for the sender and messages for every client.
struct Reaction {
  std::vector<std::string> reply;
  std::vector<std::string> broadcast;
  std::string note;  // why nothing was answered, for the log; empty when answered
};

class Room {
 public:
  // Reads a scenario file: {"profile": {...acknowledgement keys...}, "ac": {...} | null}.
  static Error load(const std::string& path, Room* out);
  static Error fromJson(const Json& scenario, Room* out);

  // Answers one message received from a client.
  Reaction handle(const std::string& text);

  std::string registerAck() const;
  bool hasAc() const { return !ac_.is_null(); }
  std::string statusPush() const;

  // Control-channel changes; each returns the push to send, or an error for bad input.
  Error pushStatus(const Json& fields, std::string* push);
  Error settingsUpdate(const Json& fields, std::string* push);
  Error lightSettingsUpdate(const Json& fields, std::string* push);
  Error setLight(const std::string& entityId, const std::string& state, std::string* push);
  Error setFreshAir(const std::string& entityId, const std::string& state,
                    const std::string& fanMode, std::string* push);

  using Clock = std::chrono::steady_clock;
  void setClock(Clock::time_point (*now)()) { now_ = now; }

 private:
  Reaction adjust(const Json& req);
  Reaction power(const Json& req);
  Reaction mode(const Json& req);
  Reaction fan(const Json& req);
  Reaction swing(const Json& req);
  Reaction light(const Json& req);
  Reaction freshAir(const Json& req);

  bool controlAllowed() const;
  bool acRefused(Json& ack) const;
  Json* findDevice(const char* list, const std::string& entityId);

  Json profile_ = Json::object();
  Json ac_;  // null when the room has no air conditioner
  std::chrono::milliseconds adjustMinInterval_{0};
  std::optional<Clock::time_point> lastAdjust_;
  Clock::time_point (*now_)() = &Clock::now;
};

}  // namespace sim
