#include "platform/config_location.h"

#include "config/config.h"
#include "platform/files.h"

namespace platform {

// The package's layout: the program in a folder only root may write, config.json in a state
// folder of its own.
std::string configFilePath() {
  return config::fileFor(besideExecutable(""), "/opt/ac-client", "/var/lib/ac-client");
}

}  // namespace platform
