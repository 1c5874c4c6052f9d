#pragma once
// Manager: the one connection to the central controller, its run loop, and the room it serves.
#include <atomic>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>

#include "common/error.h"
#include "net/discovery.h"
#include "net/payload.h"
#include "net/room.h"

namespace net {

using std::chrono::milliseconds;

// Every period and deadline; the defaults are the product's, tests shorten them.
struct ManagerOptions {
  milliseconds reconnectDelay{1000};        // after a failed search, opening or a loss
  milliseconds pingPeriod{30000};           // keepalive ping
  milliseconds readDeadline{90000};         // moved only by arriving pongs
  milliseconds openTimeout{5000};           // TCP connect + handshake
  milliseconds controlReplyDeadline{1000};  // our pong / close replies
  milliseconds registerRetryDelay{1000};    // between registration attempts
  milliseconds statusWarnSpacing{5000};     // least spacing of status-push parse warnings
  milliseconds remapDelay{500};             // before re-registering after MAPPING_CHANGED
  std::size_t readLimit = 1 << 20;          // largest inbound message; real ones are tens of kB
  DiscoveryOptions discovery;               // the UDP exchange's deadlines
};

struct SnapshotResult {
  bool Connected = false;
  Value RoomInfo = Value::object();
  Value ACStatus = Value::object();
};

class Connection;  // one WebSocket connection with its write queue (net/connection.h)
class StopSignal;  // fired once when a connection is dropped; ends its ping loop

class Manager {
 public:
  explicit Manager(eventFn emit, ManagerOptions options = {});
  // Closes; a Run on another thread must have returned first.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The run loop: returns only after Close. Runs the network thread's event loop on the caller.
  void Run();
  // Stops the run loop and drops the current connection. Whatever the run loop awaits (a search,
  // an opening, a pause) ends at once, and nothing more is logged or stored. Safe to call more
  // than once.
  void Close();
  // Drops the current connection, if any. Safe at any time and repeatedly.
  void closeConnection();

  // Writes one JSON text message on the current connection, serialised with its other writes.
  // Any thread; on the network thread itself it queues the message without waiting for it.
  // Records keep their declared key order (ordered_json); tables are written sorted (json).
  Error SendJSON(const nlohmann::ordered_json& value);
  Error SendJSON(const nlohmann::json& value);

  SnapshotResult Snapshot() const;
  std::string RoomNo() const;

 private:
  // MAPPING_CHANGED's follow-up: starts, on a task of its own, the wait of remapDelay and a
  // registerWithRetry ("重新注册成功" when it reports a sent request).
  void startReRegistration();

  void emitEvent(const std::string& name, const Payload& payload);  // never under mu

  // SendJSON's two halves around the write: take the connection and encode; report the outcome.
  struct Outgoing {
    std::shared_ptr<Connection> conn;  // null when `error` says why nothing is to be written
    std::string text;
    Error error;
  };
  template <typename Json>
  Outgoing prepareSend(const Json& value);
  Error sendOutcome(const boost::system::error_code& ec);
  template <typename Json>
  Error sendJSONBlocking(const Json& value);

  const eventFn emit;
  const ManagerOptions opts_;

  // The room state and the handling of what the read loop receives; its lock is taken inside mu.
  Room room_;

  mutable std::shared_mutex mu;
  // ---- guarded by mu: connection state ----
  std::shared_ptr<Connection> conn;
  bool connected = false;
  std::shared_ptr<StopSignal> stopChan;
  std::atomic<bool> closing{false};  // written under mu, read often without it

  struct Impl;  // the io_context, its thread state, the stop signal and the run loop's coroutines
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
