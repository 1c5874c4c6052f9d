#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace platform::single_instance {

namespace {
// The name's last part: "Global\\X" -> "X", "\\\\.\\pipe\\Y" -> "Y".
std::string baseName(const std::string& name) {
  const auto slash = name.find_last_of('\\');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}
// Fixed, not $TMPDIR: every user's client must find the same files (and the client reads no
// environment variables).
constexpr const char* kTempDir = "/tmp/";
// Readable by every account, whatever the creator's umask: flock needs only a read-only open, and
// a file only its creator could open would keep every other account out after the creator quits.
constexpr mode_t kLockMode = 0644;
}  // namespace

std::string lockLocation(const std::string& mutexName) {
  return kTempDir + baseName(mutexName) + ".lock";
}

// One per account: a stale socket left by another account's run cannot be removed from the
// sticky temp folder, and a show request can only reach the account's own window anyway.
std::string channelLocation(const std::string& pipeName) {
  return kTempDir + baseName(pipeName) + "." + std::to_string(::getuid()) + ".sock";
}

std::unique_ptr<Lock> Lock::acquire(const std::string& path) {
  // An existing file is opened without O_CREAT: with fs.protected_regular, O_CREAT on another
  // account's file in a sticky folder fails even for root, which would read as "another instance".
  // O_NONBLOCK: a FIFO planted at the path would otherwise hold the open until a writer comes.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockMode);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), kFlags);  // another start made it
  }
  if (fd < 0) return nullptr;
  // Anything but a regular file (a FIFO, a device, a socket) was put there by someone else.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (created && ::fchmod(fd, kLockMode) != 0) ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Lock>(new Lock(fd));
}

Lock::~Lock() { ::close(static_cast<int>(handle_)); }

}  // namespace platform::single_instance
