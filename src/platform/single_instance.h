#pragma once
// One client per machine: a lock taken by the first instance and held for its life.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::single_instance {

inline constexpr const char* kMutexName = "Global\\KolbrinACClient_SingleInstance";
inline constexpr const char* kPipeName = "\\\\.\\pipe\\KolbrinACClient_Pipe";

// Where the system keeps the lock and the show channel: on Windows the named mutex and pipe
// themselves; on Linux machine-wide files in the system temp folder, named after them.
std::string lockLocation(const std::string& mutexName);
std::string channelLocation(const std::string& pipeName);

// Held while it exists; the system drops it with the process.
class Lock {
 public:
  // Nothing when another instance holds it, or when the file cannot be opened at all or is not a
  // regular file (another user's unreadable file, a FIFO someone put there): all mean "another
  // instance". A file it creates is readable by every account, whatever the umask.
  static std::unique_ptr<Lock> acquire(const std::string& path);
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  explicit Lock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the lock file's descriptor, or the mutex's handle
};

}  // namespace platform::single_instance
