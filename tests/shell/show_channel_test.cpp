// The show channel over a real Unix socket: what a running client accepts as a show request, and
// the second start's side of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "log_capture.h"
#include "platform/show_channel.h"
#include "platform/single_instance.h"

namespace {

using namespace std::chrono_literals;

std::string tempDir() {
  char pattern[] = "/tmp/show-channel-test.XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// Makes every later open with O_CREAT in this process fail with EACCES (a seccomp filter on the
// flags of open and openat; creat always creates). True when the filter is in place.
bool refuseOCreat() {
  constexpr auto kFlagsOf = [](int arg) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + arg * sizeof(std::uint64_t));
  };
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsOf(2)),
      BPF_JUMP(BPF_JMP | BPF_JA, 4, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsOf(1)),
      BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_creat, 1, 2),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)),
                           const_cast<sock_filter*>(filter)};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listener on its own thread that counts accepted requests.
class Channel {
 public:
  Channel() : dir_(tempDir()), path_(dir_ + "/pipe.sock") {
    if (!listener_.open(path_))
      thread_ = std::thread([this] { listener_.serve([this] { ++shown; }); });
  }
  ~Channel() {
    listener_.stop();
    if (thread_.joinable()) thread_.join();
    std::filesystem::remove_all(dir_);
  }
  const std::string& path() const { return path_; }
  // Sends the chunks on one connection, each its own write, then closes it. A later chunk is
  // written only once the listener has taken in everything before it, so a split request is
  // split for the listener too, however late it reads.
  void send(const std::vector<std::string>& chunks) {
    const int fd = connectTo(path_);
    ASSERT_GE(fd, 0);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (i > 0) EXPECT_TRUE(readByPeer(fd)) << "the listener never read chunk " << i;
      // A later chunk may find the connection already closed by the listener: that is fine.
      (void)::send(fd, chunks[i].data(), chunks[i].size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }
  // Waits (bounded, 10 s) until the peer has read all that was written on fd: for a Unix stream
  // socket the bytes still queued count against the sender until the reader takes them.
  static bool readByPeer(int fd) {
    int queued = -1;
    for (int i = 0; i < 1000; ++i) {
      if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0) return queued == 0;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Returns once the listener has handled every earlier connection: it serves one at a time, so
  // once it has read a later one, the requests before it are counted.
  void settle() {
    const int fd = connectTo(path_);
    ASSERT_GE(fd, 0);
    (void)::send(fd, "x", 1, MSG_NOSIGNAL);
    EXPECT_TRUE(readByPeer(fd)) << "the listener never read the marker connection";
    ::close(fd);
  }
  std::atomic<int> shown{0};

 private:
  std::string dir_, path_;
  platform::show_channel::Listener listener_;
  std::thread thread_;
};

TEST(ShowChannel, OnlyExactlyShowInOneReadIsAccepted) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    int shown;
  } cases[] = {
      {"exact", {"show"}, 1},       {"line end", {"show\n"}, 0},
      {"upper case", {"SHOW"}, 0},  {"split over two writes", {"sh", "ow"}, 0},
      {"five bytes", {"shows"}, 0}, {"nothing", {}, 0},
  };
  for (const auto& c : cases) {
    Channel channel;
    channel.send(c.chunks);
    channel.send({"show"});  // and a good request after a bad one is still served
    channel.settle();
    EXPECT_EQ(channel.shown, c.shown + 1) << c.what;
  }
}

TEST(ShowChannel, ClientThatStaysOpenIsServedAfterItsFourBytes) {
  Channel channel;
  const int fd = connectTo(channel.path());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "show", 4), 4);
  channel.settle();
  EXPECT_EQ(channel.shown, 1);
  ::close(fd);
}

TEST(ShowChannel, SilentClientDoesNotHoldTheChannelForEver) {
  Channel channel;
  const int silent = connectTo(channel.path());
  ASSERT_GE(silent, 0);
  channel.send({"show"});
  for (int i = 0; i < 400 && channel.shown == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(channel.shown, 1);
  ::close(silent);
}

TEST(ShowChannel, SecondStartSendsShow) {
  Channel channel;
  EXPECT_TRUE(platform::show_channel::sendShow(channel.path(), 2s));
  channel.settle();
  EXPECT_EQ(channel.shown, 1);
}

TEST(ShowChannel, SecondStartFailsAtOnceWithoutListener) {
  const std::string dir = tempDir();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::show_channel::sendShow(dir + "/missing.sock", 2s));
  // A socket file nobody listens on (a crashed client's) is refused, not waited for.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string stale = dir + "/stale.sock";
  std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_FALSE(platform::show_channel::sendShow(stale, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // The lock holder's listener replaces the stale file.
  platform::show_channel::Listener listener;
  EXPECT_FALSE(listener.open(stale));
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, LockIsHeldUntilReleased) {
  const std::string dir = tempDir();
  const std::string path = dir + "/lock";
  auto first = platform::single_instance::Lock::acquire(path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(platform::single_instance::Lock::acquire(path));
  first.reset();
  EXPECT_TRUE(platform::single_instance::Lock::acquire(path));
  // A symlink planted at the lock's place is not followed: that start counts as a second one.
  const std::string link = dir + "/link";
  std::filesystem::create_symlink(dir + "/elsewhere", link);
  EXPECT_FALSE(platform::single_instance::Lock::acquire(link));
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
  std::filesystem::remove_all(dir);
}

// Runs acquire in a child process, as the account uid (-1: this one), so a hang is cut off by an
// alarm rather than stalling the suite. The child's exit code: 0 took the lock, 1 did not,
// 2 could not switch accounts, 3 could not refuse O_CREAT; a signal (the alarm) means it hung.
// With refuseCreate, every open with O_CREAT fails with EACCES in the child, as the kernel's
// fs.protected_regular does for a file that another account left in a sticky folder. That setting
// is machine-wide (often 0 on a build machine), so the test brings the refusal along itself.
int acquireInChild(const std::string& path, int uid = -1, bool refuseCreate = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(3);
    if (uid >= 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
    if (refuseCreate) {
      if (!refuseOCreat()) ::_exit(3);
      // The refusal must bite, or the case would prove nothing.
      const int probe = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
      if (probe >= 0 || errno != EACCES) ::_exit(3);
    }
    ::_exit(platform::single_instance::Lock::acquire(path) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A lock file left in the sticky temp folder by another account must not stop this account's
// start: the existing file is opened without O_CREAT, which the kernel may refuse even for root.
TEST(SingleInstance, AnotherAccountsLeftoverLockFileDoesNotBlockAStart) {
  const std::string dir = tempDir();
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  const std::string path = dir + "/KolbrinACClient_SingleInstance.lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another account";
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(acquireInChild(path, -1, true), 0)
      << "0: took the lock; 1: refused (opened with O_CREAT?); 3: the refusal did not bite";
  auto holder = platform::single_instance::Lock::acquire(path);
  ASSERT_TRUE(holder);
  EXPECT_EQ(acquireInChild(path, -1, true), 1) << "and it still excludes a second start";
  holder.reset();
  std::filesystem::remove_all(dir);
}

// A FIFO at the lock's path: the start neither hangs nor takes it, so it acts as a second start.
TEST(SingleInstance, AFifoAtThePathCountsAsAnotherInstanceAtOnce) {
  const std::string dir = tempDir();
  const std::string path = dir + "/lock";
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
  EXPECT_EQ(acquireInChild(path), 1) << "0: took a FIFO as the lock; 142: hung in open";
  std::filesystem::remove_all(dir);
}

// A holder with umask 077 still leaves a file that another account can open and lock once it quits.
TEST(SingleInstance, AnotherAccountStartsAfterAnUmask077HolderQuits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  const std::string dir = tempDir();
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  const std::string path = dir + "/lock";
  const mode_t old = ::umask(077);
  auto holder = platform::single_instance::Lock::acquire(path);
  ::umask(old);
  ASSERT_TRUE(holder);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(acquireInChild(path, 65534), 1) << "held: the other account is a second start";
  holder.reset();
  EXPECT_EQ(acquireInChild(path, 65534), 0) << "released: the other account runs as the first";
  std::filesystem::remove_all(dir);
}

TEST(SingleInstance, FilesAreNamedAfterTheMutexAndThePipe) {
  EXPECT_EQ(platform::single_instance::lockLocation(platform::single_instance::kMutexName),
            "/tmp/KolbrinACClient_SingleInstance.lock");
  EXPECT_EQ(platform::single_instance::channelLocation(platform::single_instance::kPipeName),
            "/tmp/KolbrinACClient_Pipe." + std::to_string(getuid()) + ".sock");
}

// The listener's gate in App: requests before start-up and in hide mode are dropped.
TEST(AppShowGate, DropsBeforeStartupAndInHideMode) {
  App app;
  int shows = 0;
  app.windowOps.show = [&](platform::shell::Context*) { ++shows; };
  app.showIfAllowed();
  EXPECT_EQ(shows, 0) << "before start-up";
  app.setContextForTest(reinterpret_cast<platform::shell::Context*>(&app));
  app.showIfAllowed();
  EXPECT_EQ(shows, 1);
  app.SetHideMode(true);
  app.showIfAllowed();
  app.ShowWindow();
  EXPECT_EQ(shows, 1) << "hide mode";
  app.SetHideMode(false);
  app.ShowWindow();
  EXPECT_EQ(shows, 2);
}

// A channel that cannot be opened leaves the client running without show requests, and the log
// says why (another account's process may hold the pipe's name on Windows).
TEST(AppShowGate, AChannelThatCannotBeOpenedIsLogged) {
  App app;
  LogCapture log;
  app.listenPipe(std::string(200, 'x'));  // too long for a socket's path: returns at once
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.dump();
  EXPECT_EQ(lines[0].level, "warning");
  EXPECT_EQ(lines[0].msg.rfind("无法创建显示窗口的管道: ", 0), 0u) << lines[0].msg;
}

}  // namespace
