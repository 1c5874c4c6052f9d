#pragma once
// The guest's control commands: each builds one request and hands it to SendJSON.
#include <chrono>
#include <optional>
#include <string>

#include "common/error.h"
#include "net/manager.h"

namespace net {

Error AdjustTemp(Manager& m, const std::string& direction);
Error TogglePower(Manager& m, const std::string& power, const std::optional<std::string>& mode);
Error SetMode(Manager& m, const std::string& mode);
Error SetFan(Manager& m, const std::string& fanSpeed);
Error SetSwing(Manager& m, const std::string& swingMode);
Error ControlFreshAir(Manager& m, const std::string& entityId, const std::string& action,
                      const std::string& value);
Error ControlLight(Manager& m, const std::string& entityId, const std::string& action);

// "20250131235959.123": local time, milliseconds truncated (18 characters).
std::string makeRequestId(std::chrono::system_clock::time_point now);

}  // namespace net
