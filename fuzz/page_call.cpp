// What the page sends to the native side: a call's method name and arguments as they arrive at the
// bridge, run the way the shell runs them (read the request, run the bound method, write the
// reply) against the real table of bound methods. A compromised or buggy page must get, for every
// call that carries an id, exactly one reply with that id; a call refused for its name or its
// arguments names what is wrong and never reaches the method. Nothing may crash, hang, leak or trip
// a sanitizer.
//
// An input whose first byte is ASCII is the message text itself. Any other first byte picks a
// method name, and the rest is its arguments as JSON text (or, when that does not parse, one
// string argument), so every method is reached with all kinds of arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bound_methods.h"
#include "logger/logger.h"
#include "net/commands.h"
#include "net/identity.h"
#include "net/manager.h"
#include "platform/bridge.h"

namespace {

using bridge::json;

[[noreturn]] void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "page_call: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The native side as the page finds it once started but not connected: the server-link methods
// go to a real Manager that is not running; the window and the configuration are recorded.
class Target final : public BoundMethods {
 public:
  bool ran = false;

  Error AdjustTemp(const std::string& d) override { return run(net::AdjustTemp(manager, d)); }
  void Close() override { ran = true; }
  Error ControlFreshAir(const std::string& id, const std::string& action,
                        const std::string& value) override {
    return run(net::ControlFreshAir(manager, id, action, value));
  }
  Error ControlLight(const std::string& id, const std::string& action) override {
    return run(net::ControlLight(manager, id, action));
  }
  net::Value GetConfig() override { return run(net::Value{{"machineNo", net::GetMachineNo()}}); }
  bridge::Result<net::Value> GetConnectionStatus() override {
    net::SnapshotResult s = manager.Snapshot();
    return run(bridge::Result<net::Value>{{{"isConnected", s.Connected},
                                           {"roomInfo", std::move(s.RoomInfo)},
                                           {"acStatus", std::move(s.ACStatus)}},
                                          {}});
  }
  bool GetHasHandledStartup() override { return run(handledStartup); }
  net::Value GetVersion() override {
    return run(net::Value{{"version", "1.0.0"}, {"versionCode", 10000}});
  }
  bool IsWindowHidden() override { return run(false); }
  Error SetFan(const std::string& s) override { return run(net::SetFan(manager, s)); }
  void SetHasHandledStartup(bool flag) override { ran = true, handledStartup = flag; }
  void SetHideMode(bool flag) override { ran = true, hideMode = flag; }
  Error SetMode(const std::string& m) override { return run(net::SetMode(manager, m)); }
  Error SetSwing(const std::string& s) override { return run(net::SetSwing(manager, s)); }
  void SetWindowSize(int, int) override { ran = true; }
  void SetWindowWidth(int) override { ran = true; }
  void ShowWindow() override { ran = true; }
  Error TogglePower(const std::string& power, const std::optional<std::string>& mode) override {
    return run(net::TogglePower(manager, power, mode));
  }

 private:
  template <typename T>
  T run(T result) {
    ran = true;
    return result;
  }

  net::Manager manager{nullptr};
  bool handledStartup = false;
  bool hideMode = false;
};

Target* g_target = nullptr;
const bridge::Methods* g_methods = nullptr;

// The eighteen names, and a few that are not methods (the shell's own window calls are not in
// this table; a page reaching for them here must be refused like any unknown name).
constexpr const char* kNames[] = {
    "AdjustTemp",
    "Close",
    "ControlFreshAir",
    "ControlLight",
    "GetConfig",
    "GetConnectionStatus",
    "GetHasHandledStartup",
    "GetVersion",
    "IsWindowHidden",
    "SetFan",
    "SetHasHandledStartup",
    "SetHideMode",
    "SetMode",
    "SetSwing",
    "SetWindowSize",
    "SetWindowWidth",
    "ShowWindow",
    "TogglePower",
    "",
    "adjustTemp",
    "runtime.WindowGetPosition",
    "constructor",
};

std::string messageFrom(std::string_view input) {
  if (input.empty() || static_cast<unsigned char>(input[0]) < 0x80) return std::string(input);
  const char* name = kNames[static_cast<unsigned char>(input[0]) % std::size(kNames)];
  const std::string_view rest = input.substr(1);
  // Shallow arguments only here (the harness writes them out, which recurses); deep ones come in
  // through the message texts.
  json args = json::parse(
      rest, [](int depth, json::parse_event_t, json&) { return depth <= 64; }, false);
  if (args.is_discarded()) args = json::array({std::string(rest)});
  return bridge::dumpJSON(json{{"id", 1}, {"method", name}, {"args", std::move(args)}});
}

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  g_target = new Target;
  g_methods = new bridge::Methods(bindMethods(*g_target));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message =
      messageFrom(std::string_view(reinterpret_cast<const char*>(data), size));

  // As the shell does: no usable id, no reply (nobody can be waiting for one).
  std::string bad;
  const std::optional<bridge::Request> request = bridge::parseRequest(message, &bad);
  if (!request) return 0;
  g_target->ran = false;
  const bridge::Outcome outcome =
      bad.empty() ? bridge::call(*g_methods, *request) : bridge::failure(bad);
  const std::string reply = bridge::replyText(request->id, outcome);

  // The reply settles exactly this call.
  const json r = json::parse(reply, nullptr, false);
  if (!r.is_object()) die("reply is not one JSON object", reply);
  if (r.value("kind", "") != "reply") die("reply without kind \"reply\"", reply);
  if (!r.contains("id") || r["id"] != request->id) die("reply id differs from the call's", reply);
  if (!r.contains("ok") || !r["ok"].is_boolean() || r["ok"] != outcome.ok) die("bad ok", reply);
  if (outcome.ok && !r.contains("result")) die("success without result", reply);
  if (!outcome.ok) {
    if (!r.contains("error") || !r["error"].is_string() || r["error"].get<std::string>().empty()) {
      die("failure without an error text", reply);
    }
    // Refused before the method: the text says what was wrong with the call.
    if (!g_target->ran && !startsWith(outcome.text, "unknown method \"") &&
        !startsWith(outcome.text, "malformed call: ") &&
        !startsWith(outcome.text, request->method + ": ")) {
      die("refusal without a clear reason", outcome.text);
    }
  }
  if (g_target->ran && !bad.empty()) die("a malformed call reached a method", message);
  return 0;
}
