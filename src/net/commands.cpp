// Placeholder for the control commands.
#include "net/commands.h"

namespace net {

Error AdjustTemp(Manager& m, const std::string&) { return m.SendJSON(nlohmann::json::object()); }
Error TogglePower(Manager& m, const std::string&, const std::optional<std::string>&) {
  return m.SendJSON(nlohmann::json::object());
}
Error SetMode(Manager& m, const std::string&) { return m.SendJSON(nlohmann::json::object()); }
Error SetFan(Manager& m, const std::string&) { return m.SendJSON(nlohmann::json::object()); }
Error SetSwing(Manager& m, const std::string&) { return m.SendJSON(nlohmann::json::object()); }
Error ControlFreshAir(Manager& m, const std::string&, const std::string&, const std::string&) {
  return m.SendJSON(nlohmann::json::object());
}
Error ControlLight(Manager& m, const std::string&, const std::string&) {
  return m.SendJSON(nlohmann::json::object());
}
std::string makeRequestId(std::chrono::system_clock::time_point) { return {}; }

}  // namespace net
