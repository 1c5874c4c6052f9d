// Placeholder: construction and the room-state readers only; the connection lands separately.
#include "net/manager.h"


namespace net {

struct Manager::Impl {};

Manager::Manager(eventFn emitFn, ManagerOptions options)
    : emit(std::move(emitFn)), opts_(options), impl_(std::make_unique<Impl>()) {}
Manager::~Manager() = default;

void Manager::Run() {}
void Manager::Close() { closing = true; }
void Manager::closeConnection() {}
Error Manager::SendJSON(const nlohmann::ordered_json&) { return Error("not connected"); }
Error Manager::SendJSON(const nlohmann::json&) { return Error("not connected"); }
void Manager::startReRegistration() {}

SnapshotResult Manager::Snapshot() const {
  std::shared_lock lock(mu);
  return {connected, roomInfo, acStatus};
}

std::string Manager::RoomNo() const {
  std::shared_lock lock(mu);
  const auto it = roomInfo.find("roomNo");
  return it != roomInfo.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void Manager::emitEvent(const std::string& name, const Payload& payload) {
  if (emit) emit(name, payload);
}

}  // namespace net
