#pragma once
// When the WebView2 runtime is missing or too old, the shell's own dialog offers Microsoft's
// download page in the browser; the person at the computer installs it. We download and run
// nothing ourselves.
#include "common/error.h"

namespace platform::shell {

inline constexpr const char* kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// Empty when the runtime is there (at once, or after it was installed while the dialog waited);
// otherwise why it is still unavailable. Both dialogs close with Escape or their Cancel button.
Error ensureRuntime(const char* title);

}  // namespace platform::shell
