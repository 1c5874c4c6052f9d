#include "platform/show_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace platform::show_channel {

namespace {

// A client that connects and never writes must not hold the channel for ever: the one read
// gives up after this and counts as 0 bytes read.
constexpr int kReadTimeoutMs = 2000;
constexpr int kBacklog = 4;

bool makeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool isShowRequest(std::string_view received) { return received == kShowRequest; }

Listener::~Listener() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Error Listener::open(const std::string& path) {
  sockaddr_un addr;
  if (!makeAddress(path, addr)) return Error("socket path too long: " + path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(std::string("socket: ") + std::strerror(errno));
  ::unlink(
      path.c_str());  // a stale file of an earlier run; we hold the lock, so it is ours to remove
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kBacklog) != 0) {
    const int e = errno;
    ::close(fd);
    return Error("bind " + path + ": " + std::strerror(e));
  }
  handle_ = fd;
  path_ = path;
  return {};
}

void Listener::serve(const std::function<void()>& onShow) {
  while (!stopping_) {
    const int client = ::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) break;
      if (errno == EBADF || errno == EINVAL) break;  // the socket itself is gone
      continue;                                      // a failed wait: wait again
    }
    char buffer[64];
    ssize_t n = 0;
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) > 0) n = ::read(client, buffer, sizeof buffer);
    if (n < 0) n = 0;
    ::close(client);
    if (stopping_) break;
    if (isShowRequest(std::string_view(buffer, static_cast<std::size_t>(n)))) onShow();
  }
}

void Listener::stop() {
  stopping_ = true;
  if (handle_ < 0) return;
  // Wakes a waiting accept: a connection of our own (shutdown alone does not wake it for AF_UNIX).
  sockaddr_un addr;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0 && makeAddress(path_, addr)) {
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  if (fd >= 0) ::close(fd);
}

bool sendShow(const std::string& path, std::chrono::milliseconds timeout) {
  sockaddr_un addr;
  if (!makeAddress(path, addr)) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      const bool sent = ::send(fd, kShowRequest.data(), kShowRequest.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(kShowRequest.size());
      ::close(fd);
      return sent;
    }
    const int e = errno;
    ::close(fd);
    // A full backlog is "busy": try again until the timeout. Anything else fails at once.
    if (e != EAGAIN || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace platform::show_channel
