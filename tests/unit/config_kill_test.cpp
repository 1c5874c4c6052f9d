// config.json after a SIGKILL in the middle of storing a server address: a child process stores
// two addresses in turn as fast as it can and is killed at a random moment after its first store;
// the file must then hold one whole record, never an empty or cut one. A leftover temporary file
// is never loaded.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "config/config.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Stores the address the file does not hold yet, says so on <stored> (one byte: 1 stored, 0 the
// store failed), then stores both in turn until killed.
[[noreturn]] void storeForever(const std::string& path, int stored) {
  config::initAt(path);
  const char first = config::SetServerAddr("10.0.0.7", 9) ? 0 : 1;
  (void)!::write(stored, &first, 1);
  for (unsigned i = 0;; ++i) {
    if (i % 2) {
      (void)config::SetServerAddr("10.0.0.7", 9);
    } else {
      (void)config::SetServerAddr("192.168.1.5", 8080);
    }
  }
}

// The byte the child sends once its first store is done: 1 stored, 0 failed, -1 none in 10 s.
int firstStore(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  if (::poll(&p, 1, 10000) != 1 || ::read(fd, &byte, 1) != 1) return -1;
  return byte;
}

}  // namespace

TEST(ConfigKill, EveryKillLeavesOneWholeRecord) {
  const fs::path dir = fs::temp_directory_path() / ("cfgkill-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "config.json").string();
  const std::string a = config::encode({"192.168.1.5", 8080, false});
  const std::string b = config::encode({"10.0.0.7", 9, false});
  std::ofstream(file, std::ios::binary) << a;

  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  int kills = 0;
  int changed = 0;  // kills after which the file held the record it did not hold at first
  for (int round = 0; round < 200; ++round) {
    int stored[2];
    ASSERT_EQ(::pipe(stored), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) storeForever(file, stored[1]);
    ::close(stored[1]);
    // A kill before any store would leave the file as it was, and prove nothing.
    const int first = firstStore(stored[0]);
    ::close(stored[0]);
    if (first != 1) ::kill(pid, SIGKILL);
    ASSERT_EQ(first, 1) << "round " << round << ": the writer's first store (0 failed, -1 none)";
    usleep(static_cast<useconds_t>(delayUs(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    ++kills;
    const std::string text = readFile(file);
    ASSERT_TRUE(text == a || text == b) << "after kill " << kills << ": [" << text << "]";
    if (text == b) ++changed;
  }
  EXPECT_GT(changed, 0) << "the file never changed: no store reached it";

  // A cut record left in the temporary file is not what the next start loads.
  std::ofstream(file + ".tmp", std::ios::binary) << "{\n  \"serverIP\": \"10.9.9.9\",\n  \"serverP";
  config::initAt(file);
  const auto stored = config::GetServerAddr();
  EXPECT_TRUE((stored.host == "192.168.1.5" && stored.port == 8080) ||
              (stored.host == "10.0.0.7" && stored.port == 9));
  fs::remove_all(dir);
}
