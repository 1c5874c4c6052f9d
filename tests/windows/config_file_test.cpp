// config.json on Windows: found beside the executable through its wide path, replaced so that a
// killed writer never leaves a cut file, in folders whose names are not ASCII.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/windows/wide.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using platform::win::narrow;
using platform::win::widen;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh folder under the temporary folder, its name in Chinese: a path the ANSI code page
// cannot hold.
class CjkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (L"遥控器测试-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string utf8(const fs::path& p) const { return narrow(p.wstring()); }
  fs::path dir_;
};

TEST_F(CjkFolder, StoresAndLoadsThroughAWidePath) {
  const fs::path file = dir_ / L"config.json";
  config::initAt(utf8(file));
  ASSERT_FALSE(config::SetServerAddr("192.168.1.5", 8080));
  EXPECT_EQ(readFile(file), "{\n  \"serverIP\": \"192.168.1.5\",\n  \"serverPort\": 8080\n}");
  EXPECT_FALSE(fs::exists(dir_ / L"config.json.tmp"));
  config::initAt(utf8(file));
  EXPECT_EQ(config::GetServerAddr().host, "192.168.1.5");
  EXPECT_EQ(config::GetServerAddr().port, 8080);
}

// The client itself, copied into such a folder, finds and rewrites the config.json beside it.
TEST_F(CjkFolder, TheExecutableFindsTheFileBesideItself) {
  const fs::path copy = dir_ / L"客户端.exe";
  fs::copy_file(wintest::selfPath(), copy);
  std::ofstream(dir_ / L"config.json", std::ios::binary) << R"({"hasHandledStartup":true})";
  wintest::Child child("config-beside-executable", {}, copy.wstring());
  EXPECT_EQ(child.readLine(30s), utf8(dir_ / L"config.json"));
  EXPECT_EQ(child.readLine(30s), "stored");
  EXPECT_EQ(child.wait(30s), 0);
  EXPECT_EQ(readFile(dir_ / L"config.json"),
            "{\n  \"serverIP\": \"192.168.1.5\",\n  \"serverPort\": 8080,\n  "
            "\"hasHandledStartup\": true\n}");
}

// A writer killed at a random moment leaves one whole record, never an empty or cut one. Each
// round's kill comes after the writer's first store: one before it would prove nothing.
TEST_F(CjkFolder, EveryKillLeavesOneWholeRecord) {
  const fs::path file = dir_ / L"config.json";
  const std::string a = config::encode({"192.168.1.5", 8080, false});
  const std::string b = config::encode({"10.0.0.7", 9, false});
  std::ofstream(file, std::ios::binary) << a;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delayMs(0, 40);
  int changed = 0;  // rounds after which the file held the record it did not hold at first
  for (int round = 0; round < 15; ++round) {
    wintest::Child writer("store-forever", {utf8(file)});
    ASSERT_EQ(writer.readLine(30s), "stored") << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
    writer.kill();
    const std::string bytes = readFile(file);
    EXPECT_TRUE(bytes == a || bytes == b) << "round " << round << ": '" << bytes << "'";
    if (bytes == b) ++changed;
  }
  EXPECT_GT(changed, 0) << "the file never changed: no store reached it";
}

// A reader that holds the file without sharing its deletion only delays the replacement.
TEST_F(CjkFolder, AReaderHoldingTheFileDelaysTheReplacement) {
  const fs::path file = dir_ / L"config.json";
  std::ofstream(file, std::ios::binary) << "{}";
  platform::win::Handle reader(CreateFileW(file.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.valid());
  std::thread release([&reader] {
    std::this_thread::sleep_for(100ms);
    reader.reset();
  });
  EXPECT_FALSE(platform::replaceFile(utf8(file), "{\"serverPort\": 1}"));
  release.join();
  EXPECT_EQ(readFile(file), "{\"serverPort\": 1}");
}

TEST(Files, BesideExecutableIsInTheProgramsFolder) {
  const fs::path self(wintest::selfPath());
  EXPECT_EQ(platform::besideExecutable("config.json"),
            narrow((self.parent_path() / L"config.json").wstring()));
}

}  // namespace
