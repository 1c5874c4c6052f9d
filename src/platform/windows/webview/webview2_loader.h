#pragma once
// WebView2Loader.dll, Microsoft's redistributable loader, shipped beside the executable. It finds
// the installed Evergreen runtime by Microsoft's own rules and starts it. It is loaded at run time
// from the executable's folder alone, so a copy without it fails with a clear message instead of
// not starting at all, and no other folder can slip in a DLL of that name.
#include <string>

#include "common/error.h"
#include "platform/windows/webview/webview2.h"

namespace platform::webview2 {

// The runtime's version ("120.0.2210.91"), or why there is no usable runtime: the loader is
// missing, no runtime is installed, or it is older than the calls the shell makes need.
struct Runtime {
  std::string version;
  Error error;
  bool installable = false;  // the runtime itself is missing or too old: installing it helps
};
Runtime availableRuntime();

// Starts creating the environment with the web view's data in userDataFolder; handler is called
// on this thread from its message loop.
HRESULT createEnvironment(const std::wstring& userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// "0x80070002" and the system's text for it, for error messages.
std::string describe(HRESULT hr);

}  // namespace platform::webview2
