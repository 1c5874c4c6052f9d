#pragma once
// Opening a web address with the desktop's URL handler.
#include <string>

namespace platform {

// Hands the address, as one argument and never through a shell, to the system's URL handler
// (xdg-open on Linux, url.dll's FileProtocolHandler on Windows) and returns at once. A failure to
// start it is ignored.
void openBrowser(const std::string& url);

}  // namespace platform
