#include "platform/config_location.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace platform {

std::string configFileFor(const std::string& exeFolder, const std::string& machineFolder) {
  struct stat st {};
  if (machineFolder.empty() || ::stat((exeFolder + kInstalledMarker).c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return exeFolder + "config.json";
  }
  return machineFolder + "/config.json";
}

// The package does not place the marker yet: config.json stays beside the executable.
std::string configFilePath() { return configFileFor(besideExecutable(""), "/var/lib/ac-client"); }

}  // namespace platform
