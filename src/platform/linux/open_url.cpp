#include "platform/open_url.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"

extern char** environ;

namespace platform {

void openBrowser(const std::string& url) {
  // The child starts with default signal dispositions and an empty mask, whatever this process
  // ignores or blocks (a network program often ignores SIGPIPE).
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return;

  // xdg-open may live as long as the browser it starts; a detached waiter reaps it whenever it
  // ends.
  try {
    std::thread([pid] {
      nameThisThread("ac-url-wait");
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is left to be reaped when this process ends.
  }
}

}  // namespace platform
