/*
 * Builds a table from method names to small lambdas, each forwarding its arguments to the matching
 * virtual method on one shared target object.
 */
#include "bound_methods.h"

#include <utility>

bridge::Methods bindMethods(BoundMethods& t) {
  using S = const std::string&;
  bridge::Methods m;
  // One name serves as both table key and bind's first argument, so the two cannot differ; adding
  // a name again replaces its earlier entry.
  auto add = [&m](const char* name, auto fn) { m[name] = bridge::bind(name, std::move(fn)); };
  add("AdjustTemp", [&t](S direction) { return t.AdjustTemp(direction); });
  add("Close", [&t] { t.Close(); });
  // All three arguments are strings, so a swapped order would still compile; keep it as
  // ControlFreshAir declares it.
  add("ControlFreshAir",
      [&t](S id, S action, S value) { return t.ControlFreshAir(id, action, value); });
  add("ControlLight", [&t](S id, S action) { return t.ControlLight(id, action); });
  add("GetConfig", [&t] { return t.GetConfig(); });
  add("GetConnectionStatus", [&t] { return t.GetConnectionStatus(); });
  add("GetHasHandledStartup", [&t] { return t.GetHasHandledStartup(); });
  add("GetVersion", [&t] { return t.GetVersion(); });
  add("IsWindowHidden", [&t] { return t.IsWindowHidden(); });
  add("SetFan", [&t](S speed) { return t.SetFan(speed); });
  add("SetHasHandledStartup", [&t](bool flag) { t.SetHasHandledStartup(flag); });
  add("SetHideMode", [&t](bool flag) { t.SetHideMode(flag); });
  add("SetMode", [&t](S mode) { return t.SetMode(mode); });
  add("SetSwing", [&t](S swing) { return t.SetSwing(swing); });
  add("SetWindowSize", [&t](int width, int height) { t.SetWindowSize(width, height); });
  add("SetWindowWidth", [&t](int width) { t.SetWindowWidth(width); });
  add("ShowWindow", [&t] { t.ShowWindow(); });
  // An absent mode is passed on as an empty optional, leaving TogglePower to decide what that
  // means.
  add("TogglePower",
      [&t](S power, const std::optional<std::string>& mode) { return t.TogglePower(power, mode); });
  return m;
}
