// config.json after a SIGKILL in the middle of storing a server address: a child process stores
// two addresses in turn as fast as it can and is killed at a random moment; the file must then
// hold one whole record, never an empty or cut one. A leftover temporary file is never loaded.
#include <gtest/gtest.h>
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

[[noreturn]] void storeForever(const std::string& path) {
  config::initAt(path);
  for (unsigned i = 0;; ++i) {
    if (i % 2) {
      (void)config::SetServerAddr("10.0.0.7", 9);
    } else {
      (void)config::SetServerAddr("192.168.1.5", 8080);
    }
  }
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
  for (int round = 0; round < 200; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) storeForever(file);
    usleep(static_cast<useconds_t>(delayUs(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    ++kills;
    const std::string text = readFile(file);
    ASSERT_TRUE(text == a || text == b) << "after kill " << kills << ": [" << text << "]";
  }

  // A cut record left in the temporary file is not what the next start loads.
  std::ofstream(file + ".tmp", std::ios::binary) << "{\n  \"serverIP\": \"10.9.9.9\",\n  \"serverP";
  config::initAt(file);
  const auto stored = config::GetServerAddr();
  EXPECT_TRUE((stored.host == "192.168.1.5" && stored.port == 8080) ||
              (stored.host == "10.0.0.7" && stored.port == 9));
  fs::remove_all(dir);
}
