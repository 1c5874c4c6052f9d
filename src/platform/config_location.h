#pragma once
// Where config.json lives. A copy of the program run from any folder keeps it beside itself. A
// program installed per machine sits in a folder that only administrators may write, while the
// accounts that run it must rewrite the file (through a temporary file beside it), so the installed
// program keeps config.json in a folder of the machine's own made for it, which those accounts may
// write. On Linux the package's fixed layout tells (config::fileFor); on Windows, where the
// installation folder may be chosen, the installer puts a file named "installed" beside the
// executable.
#include <string>

namespace platform {

std::string configFilePath();

#ifdef _WIN32
inline constexpr const char* kInstalledMarker = "installed";

// The rule for an executable in exeFolder (ending in a separator), with the machine's folder for
// the file given.
std::string configFileFor(const std::string& exeFolder, const std::string& machineFolder);
#endif

}  // namespace platform
