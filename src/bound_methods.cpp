// App's bound methods and the one list of them: adding a method to the page means declaring it in
// app.h, defining it here and adding its METHOD line to eachMethod (and its call to the page's
// facade).
#include "bound_methods.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "app.h"
#include "config/config.h"
#include "net/commands.h"
#include "net/identity.h"

namespace {

constexpr const char* kVersion = "1.0.0";
constexpr int kVersionCode = 10000;
// SetWindowWidth sends this with every new width, so a width change also sets the height back to
// 600.
constexpr int kWindowHeight = 600;
constexpr const char* kNotStarted = "the application has not started yet";

// Every method the page can call, with the member of App it runs. The page calls each by the
// member's own name, so a name cannot point at another method.
#define METHOD(name) add(#name, &App::name)
// Both tables below are filled through this list, so the real one and the recording one cannot
// differ in their names. `add` has to be generic because each member pointer has its own type, and
// a listed method must not be overloaded, or &App::name would be ambiguous.
template <class Add>
void eachMethod(Add&& add) {
  METHOD(AdjustTemp);
  METHOD(Close);
  METHOD(ControlFreshAir);
  METHOD(ControlLight);
  METHOD(GetConfig);
  METHOD(GetConnectionStatus);
  METHOD(GetHasHandledStartup);
  METHOD(GetVersion);
  METHOD(IsWindowHidden);
  METHOD(SetFan);
  METHOD(SetHasHandledStartup);
  METHOD(SetHideMode);
  METHOD(SetMode);
  METHOD(SetSwing);
  METHOD(SetWindowSize);
  METHOD(SetWindowWidth);
  METHOD(ShowWindow);
  METHOD(TogglePower);
}
#undef METHOD

// One overload for each parameter type the listed methods take; a method with a new kind of
// parameter may need another here before recording() compiles.
platform::bridge::json argument(const std::string& s) { return s; }
platform::bridge::json argument(bool b) { return b; }
platform::bridge::json argument(int i) { return i; }
// An absent value is recorded as JSON null, which keeps it distinct from an empty string.
platform::bridge::json argument(const std::optional<std::string>& s) {
  return s ? platform::bridge::json(*s) : platform::bridge::json();
}

// The member pointer is unnamed because only its type matters: it supplies R and A, so the
// arguments are converted to the real method's types while App is never touched. The lambda copies
// `name` and `record`, since the table outlives recordingMethods and its parameter.
template <class R, class... A>
platform::bridge::Method recording(const std::string& name, R (App::*)(A...),
                                   const RecordCall& record) {
  return platform::bridge::bind(name, std::function<R(A...)>([name, record](A... a) -> R {
                                  // The list keeps its positions: TogglePower with "on" and no
                                  // mode is recorded as ["on", null], and a method without
                                  // parameters as [].
                                  record(name, platform::bridge::json::array({argument(a)...}));
                                  // For a method returning Error, R{} is a success.
                                  if constexpr (!std::is_void_v<R>) return R{};
                                }));
}

}  // namespace

platform::bridge::Methods App::boundMethods() {
  platform::bridge::Methods m;
  eachMethod([&](const char* name, auto member) {
    m[name] = platform::bridge::bindMember(name, *this, member);
  });
  return m;
}

platform::bridge::Methods recordingMethods(RecordCall record) {
  platform::bridge::Methods m;
  eachMethod([&](const char* name, auto member) { m[name] = recording(name, member, record); });
  return m;
}

// The pointer is loaded once, so the one checked is the one used.
void App::showIfAllowed() {
  platform::shell::Context* c = ctx.load();
  if (!c || hideMode.load()) return;
  windowOps.show(c);
}

// shutdown closes the manager but leaves the pointer set, so this error appears only before
// start-up has stored it; later calls still reach the manager.
Result<net::Manager*> App::startedManager() {
  net::Manager* m = manager.load();
  return {m, m ? Error() : Error(kNotStarted)};
}

// The commands from here to ControlLight share one pattern: without a manager they return the
// start-up error and send nothing, otherwise the net function's own result goes back unchanged.
Error App::AdjustTemp(const std::string& direction) {
  const auto [m, e] = startedManager();
  return m ? net::AdjustTemp(*m, direction) : e;
}

Error App::TogglePower(const std::string& power, const std::optional<std::string>& mode) {
  const auto [m, e] = startedManager();
  return m ? net::TogglePower(*m, power, mode) : e;
}

Error App::SetMode(const std::string& mode) {
  const auto [m, e] = startedManager();
  return m ? net::SetMode(*m, mode) : e;
}

Error App::SetFan(const std::string& fanSpeed) {
  const auto [m, e] = startedManager();
  return m ? net::SetFan(*m, fanSpeed) : e;
}

Error App::SetSwing(const std::string& swingMode) {
  const auto [m, e] = startedManager();
  return m ? net::SetSwing(*m, swingMode) : e;
}

Error App::ControlFreshAir(const std::string& entityId, const std::string& action,
                           const std::string& value) {
  const auto [m, e] = startedManager();
  return m ? net::ControlFreshAir(*m, entityId, action, value) : e;
}

Error App::ControlLight(const std::string& entityId, const std::string& action) {
  const auto [m, e] = startedManager();
  return m ? net::ControlLight(*m, entityId, action) : e;
}

// The tray goes with everything else in shutdown, which every quit reaches.
void App::Close() {
  // Before start-up there is no context, and the call does nothing.
  if (platform::shell::Context* c = ctx.load()) windowOps.quit(c);
}

// Needs no manager, so it does not fail with the start-up error.
net::Value App::GetConfig() { return {{"machineNo", net::GetMachineNo()}}; }

platform::bridge::Result<net::Value> App::GetConnectionStatus() {
  const auto [m, e] = startedManager();
  if (!m) return {{}, e};
  // One snapshot supplies all three fields; it is a local, so its payloads can be moved out.
  net::SnapshotResult s = m->Snapshot();
  return {{{"isConnected", s.Connected},
           {"roomInfo", std::move(s.RoomInfo)},
           {"acStatus", std::move(s.ACStatus)}},
          {}};
}

bool App::GetHasHandledStartup() { return config::GetHasHandledStartup(); }

net::Value App::GetVersion() { return {{"version", kVersion}, {"versionCode", kVersionCode}}; }

bool App::IsWindowHidden() { return false; }

void App::SetHasHandledStartup(bool flag) { (void)config::SetHasHandledStartup(flag); }

// Only sets the flag: a window already on screen stays there, and the next showIfAllowed or tray
// check sees the new value.
void App::SetHideMode(bool flag) { hideMode = flag; }

void App::SetWindowSize(int width, int height) {
  if (platform::shell::Context* c = ctx.load()) windowOps.setSize(c, width, height);
}

void App::SetWindowWidth(int width) { SetWindowSize(width, kWindowHeight); }

void App::ShowWindow() { showIfAllowed(); }
