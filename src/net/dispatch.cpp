// Placeholder for the inbound dispatcher and its handlers.
#include "net/manager.h"

namespace net {

void Manager::handleLine(std::string_view) {}
void Manager::handleRegisterAck(std::string_view) {}
void Manager::handleStatusPush(std::string_view) {}
void Manager::warnStatusPushUnmarshal(const std::string&, std::string_view) {}
void Manager::handleFreshAirStatusPush(std::string_view) {}
void Manager::handleSettingsUpdate(std::string_view) {}
void Manager::handleLightStatusPush(std::string_view) {}
void Manager::updateLightDeviceState(const std::string&, const std::string&) {}
void Manager::handleLightSettingsUpdate(std::string_view) {}
void Manager::handleMappingChanged(std::string_view) {}

}  // namespace net
