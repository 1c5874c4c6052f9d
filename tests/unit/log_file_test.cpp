// The log's file: its cap and the one older file kept, and the writer thread that keeps a slow
// disk from holding up whoever logs.
#include "logger/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class LogFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("logfile-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    file_ = (dir_ / "ac-client.log").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string file_;
};

// Each case: what the file and the older one hold before, the texts written with a cap of 10
// bytes, and what both hold after.
TEST_F(LogFileDir, TheCapMovesTheFileAsideAndKeepsOnlyOneOlder) {
  struct Case {
    const char* name;
    std::string before, olderBefore;
    std::vector<std::string> texts;
    std::string after, olderAfter;
  };
  const Case cases[] = {
      {"fits", "", "", {"abc\n", "defgh\n"}, "abc\ndefgh\n", ""},
      {"exactly the cap", "", "", {"abcd\n", "efgh\n"}, "abcd\nefgh\n", ""},
      {"one byte over", "", "", {"abcd\n", "efghi\n"}, "efghi\n", "abcd\n"},
      {"a file from an earlier run counts", "123456\n", "", {"abcd\n"}, "abcd\n", "123456\n"},
      {"the older file is replaced",
       "",
       "old\n",
       {"abcdef\n", "ghijk\n", "lm\n"},
       "ghijk\nlm\n",
       "abcdef\n"},
      {"larger than the cap alone",
       "12\n",
       "old\n",
       {"abcdefghijklmn\n", "x\n"},
       "x\n",
       "abcdefghijklmn\n"},
  };
  for (const auto& c : cases) {
    fs::remove(file_);
    fs::remove(file_ + ".1");
    if (!c.before.empty()) std::ofstream(file_, std::ios::binary) << c.before;
    if (!c.olderBefore.empty()) std::ofstream(file_ + ".1", std::ios::binary) << c.olderBefore;
    {
      logger::RotatingFile file(file_, 10);
      for (const auto& text : c.texts) EXPECT_TRUE(file.write(text)) << c.name;
      // Readable while the file is open, as an operator reads it while the client runs.
      EXPECT_EQ(read(file_), c.after) << c.name;
    }
    EXPECT_EQ(read(file_ + ".1"), c.olderAfter) << c.name;
    EXPECT_FALSE(fs::exists(file_ + ".2")) << c.name;
  }
}

TEST_F(LogFileDir, AFileThatCannotBeMadeLosesTheLine) {
  logger::RotatingFile file((dir_ / "missing-folder" / "ac-client.log").string(), 100);
  EXPECT_FALSE(file.write("lost\n"));
  fs::create_directory(dir_ / "missing-folder");
  EXPECT_TRUE(file.write("kept\n"));  // tried again with the next line
  EXPECT_EQ(read((dir_ / "missing-folder" / "ac-client.log").string()), "kept\n");
}

// A sink that stands for a disk that has stalled until the test opens it.
class StalledSink {
 public:
  void operator()(const std::string& text) {
    std::unique_lock lock(mu_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    written_ += text;
  }
  bool waitUntilEntered() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 30s, [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  std::string written() {
    std::lock_guard lock(mu_);
    return written_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
  std::string written_;
};

// While the disk stalls, logging goes on at once: lines wait in memory up to the limit, those
// past it are dropped, and the file says how many went missing, where they went missing.
TEST(QueuedWriter, AStalledDiskNeverHoldsUpTheCallerAndDropsPastTheLimit) {
  StalledSink sink;
  logger::QueuedWriter writer([&sink](const std::string& text) { sink(text); }, 14,
                              [](std::size_t n) { return "dropped " + std::to_string(n) + "\n"; });
  writer.push("first\n");
  ASSERT_TRUE(sink.waitUntilEntered());  // the writer thread is stuck in the first write
  for (const char* line : {"a-1\n", "b-2\n", "c-3\n", "d-4\n", "e-5\n", "f\n"}) writer.push(line);
  EXPECT_FALSE(writer.flush(10ms));
  sink.open();
  ASSERT_TRUE(writer.flush(30s));
  EXPECT_EQ(sink.written(), "first\na-1\nb-2\nc-3\ndropped 2\nf\n");
  writer.push("after\n");
  ASSERT_TRUE(writer.flush(30s));
  EXPECT_EQ(sink.written(), "first\na-1\nb-2\nc-3\ndropped 2\nf\nafter\n");
}

}  // namespace
