#pragma once
// One client per machine: a lock taken by the first instance and held for its life.
#include <memory>
#include <string>

namespace single_instance {

inline constexpr const char* kMutexName = "Global\\KolbrinACClient_SingleInstance";
inline constexpr const char* kPipeName = "\\\\.\\pipe\\KolbrinACClient_Pipe";

// Machine-wide files in the system temp folder, named after the mutex and the pipe.
std::string lockFilePath(const std::string& mutexName);
std::string pipeSocketPath(const std::string& pipeName);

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
  explicit Lock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace single_instance
