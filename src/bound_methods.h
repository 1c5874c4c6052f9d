#pragma once
// The eighteen methods the page can reach, by the names it calls them, with the arguments each
// takes. App implements them; the table stays apart from App and from the window toolkit, so the
// page's calls can be checked (and fuzzed) without a window.
#include <optional>
#include <string>

#include "common/error.h"
#include "net/payload.h"
#include "platform/bridge.h"

class BoundMethods {
 public:
  virtual Error AdjustTemp(const std::string& direction) = 0;
  virtual void Close() = 0;
  virtual Error ControlFreshAir(const std::string& entityId, const std::string& action,
                                const std::string& value) = 0;
  virtual Error ControlLight(const std::string& entityId, const std::string& action) = 0;
  virtual net::Value GetConfig() = 0;
  virtual bridge::Result<net::Value> GetConnectionStatus() = 0;
  virtual bool GetHasHandledStartup() = 0;
  virtual net::Value GetVersion() = 0;
  virtual bool IsWindowHidden() = 0;
  virtual Error SetFan(const std::string& fanSpeed) = 0;
  virtual void SetHasHandledStartup(bool flag) = 0;
  virtual void SetHideMode(bool flag) = 0;
  virtual Error SetMode(const std::string& mode) = 0;
  virtual Error SetSwing(const std::string& swingMode) = 0;
  virtual void SetWindowSize(int width, int height) = 0;
  virtual void SetWindowWidth(int width) = 0;
  virtual void ShowWindow() = 0;
  virtual Error TogglePower(const std::string& power, const std::optional<std::string>& mode) = 0;

 protected:
  ~BoundMethods() = default;
};

// The table the shell runs the page's calls on: each name checks its arguments, calls `target`
// and encodes the result (bridge::bind). `target` must outlive the table.
bridge::Methods bindMethods(BoundMethods& target);
