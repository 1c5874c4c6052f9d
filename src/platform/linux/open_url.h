#pragma once
// Opening a web address with the desktop's URL handler.
#include <string>

namespace platform {

// Starts `xdg-open <url>` (searched on PATH, no shell in between) and returns at once. A failure to
// start it is ignored; the child is reaped in the background so it never lingers as a zombie.
void openBrowser(const std::string& url);

}  // namespace platform
