#pragma once
// Where config.json lives. A copy of the program run from any folder keeps it beside itself. A
// program installed per machine sits in a folder that only administrators may write, while the
// accounts that run it must rewrite the file (through a temporary file beside it): its installer
// puts a file named "installed" beside the executable, and config.json then lives in a folder of
// the machine's own made for it, which those accounts may write.
#include <string>

namespace platform {

inline constexpr const char* kInstalledMarker = "installed";

std::string configFilePath();

// The same rule for an executable in exeFolder (ending in a separator), with the machine's folder
// for the file given.
std::string configFileFor(const std::string& exeFolder, const std::string& machineFolder);

}  // namespace platform
