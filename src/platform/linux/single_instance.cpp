#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace single_instance {

namespace {
// The name's last part: "Global\\X" -> "X", "\\\\.\\pipe\\Y" -> "Y".
std::string baseName(const std::string& name) {
  const auto slash = name.find_last_of('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
// Fixed, not $TMPDIR: every user's client must find the same files (and the client reads no
// environment variables).
constexpr const char* kTempDir = "/tmp/";
}  // namespace

std::string lockFilePath(const std::string& mutexName) {
  return kTempDir + baseName(mutexName) + ".lock";
}

std::string pipeSocketPath(const std::string& pipeName) {
  return kTempDir + baseName(pipeName) + ".sock";
}

std::unique_ptr<Lock> Lock::acquire(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Lock>(new Lock(fd));
}

Lock::~Lock() { ::close(fd_); }

}  // namespace single_instance
