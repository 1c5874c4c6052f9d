// The guest's control commands. Nothing is checked or translated: values go out as the page gave
// them, and SendJSON's result comes back unchanged.
#include "net/commands.h"

#include <fmt/format.h>

#include <ctime>

#include "net/identity.h"
#include "platform/console.h"
#include "types/records.h"

namespace net {
namespace {

// The four keys every air-conditioner request starts with; machine and room number afresh.
template <class R>
R acRequest(const Manager& m) {
  R r;
  r.clientId = "PC-" + GetMachineNo();
  r.roomNo = m.RoomNo();
  r.requestId = makeRequestId(std::chrono::system_clock::now());
  return r;
}

// nlohmann converts the record through the to_json found for its type, and ordered_json keeps the
// keys in the order that conversion adds them, where plain json would sort them by name.
template <class R>
Error send(Manager& m, const R& record) {
  return m.SendJSON(nlohmann::ordered_json(record));
}

}  // namespace

// The result follows from `now` and the local time alone, so two calls within one millisecond give
// the same id.
std::string makeRequestId(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch());
  // floor, unlike duration_cast, rounds toward the past, so the remainder stays within 0 to 999
  // even before 1970: -1 ms splits into second -1 and 999 ms.
  auto seconds = floor<std::chrono::seconds>(sinceEpoch);
  const auto millis = (sinceEpoch - seconds).count();  // truncated, never rounded up
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  const std::tm local = platform::localTime(t);
  // std::tm counts years from 1900 and months from 0, so January 2025 arrives as 125 and 0 and
  // prints as 202501.
  return fmt::format("{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}.{:03d}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     millis);
}

Error AdjustTemp(Manager& m, const std::string& direction) {
  auto r = acRequest<types::AdjustRequest>(m);
  r.direction = direction;
  r.step = 1;
  return send(m, r);
}

Error TogglePower(Manager& m, const std::string& power, const std::optional<std::string>& mode) {
  auto r = acRequest<types::PowerRequest>(m);
  r.power = power;
  // The record holds an empty string both for a missing mode and for one given as empty.
  r.mode = mode.value_or(std::string());
  return send(m, r);
}

Error SetMode(Manager& m, const std::string& mode) {
  auto r = acRequest<types::ModeRequest>(m);
  r.mode = mode;
  return send(m, r);
}

Error SetFan(Manager& m, const std::string& fanSpeed) {
  auto r = acRequest<types::FanRequest>(m);
  r.fanSpeed = fanSpeed;
  return send(m, r);
}

Error SetSwing(Manager& m, const std::string& swingMode) {
  auto r = acRequest<types::SwingRequest>(m);
  r.swingMode = swingMode;
  return send(m, r);
}

Error ControlFreshAir(Manager& m, const std::string& entityId, const std::string& action,
                      const std::string& value) {
  // Built without acRequest: the target is named by entityId, and of the fields set here only the
  // request id is generated.
  types::FreshAirControlRequest r;
  r.requestId = makeRequestId(std::chrono::system_clock::now());
  r.entityId = entityId;
  r.action = action;
  r.value = value;
  return send(m, r);
}

Error ControlLight(Manager& m, const std::string& entityId, const std::string& action) {
  types::LightControlRequest r;
  r.requestId = makeRequestId(std::chrono::system_clock::now());
  r.entityId = entityId;
  r.action = action;
  return send(m, r);
}

}  // namespace net
