#include "logger/logger.h"
#include "scratch_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LineCase {
  logger::Level level;
  std::string message;
  std::string expected;  // the line after the timestamp pair
};

TEST(Logger, LineFormTable) {
  const std::vector<LineCase> cases = {
      {logger::Level::Info, "plain-text_1.0/a@b^c+d", "level=info msg=plain-text_1.0/a@b^c+d\n"},
      {logger::Level::Warning, "连接已关闭", "level=warning msg=\"连接已关闭\"\n"},
      {logger::Level::Error, "has space", "level=error msg=\"has space\"\n"},
      {logger::Level::Debug, "say \"hi\" \\ back",
       "level=debug msg=\"say \\\"hi\\\" \\\\ back\"\n"},
      {logger::Level::Info, "a\nb\tc\rd", "level=info msg=\"a\\nb\\tc\\rd\"\n"},
      {logger::Level::Info, std::string("nul\x01") + '\x7f', "level=info msg=\"nul\\x01\\x7f\"\n"},
      {logger::Level::Info, "bad\xff", "level=info msg=\"bad\\xff\"\n"},
      // Escapes between, before and after runs of text that stand as they are.
      {logger::Level::Info, "\"a\xff连\xe2\x80\x8b b\n",
       "level=info msg=\"\\\"a\\xff连\\u200b b\\n\"\n"},
      {logger::Level::Info, "x=1", "level=info msg=\"x=1\"\n"},
      {logger::Level::Info, "", "level=info\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger::formatLine(c.level, "2025-03-03 09:05:07", c.message),
              "time=\"2025-03-03 09:05:07\" " + c.expected)
        << c.message;
  }
}

TEST(Logger, PlaceholdersTakeTheArgumentsInOrder) {
  EXPECT_EQ(logger::formatf("连接中控端: %s (来源: %s)", "ws://1.2.3.4:80/ws", "UDP发现"),
            "连接中控端: ws://1.2.3.4:80/ws (来源: UDP发现)");
  EXPECT_EQ(logger::formatf("注册发送失败 (尝试 %d/%d): %v", 1, 3, Error("not connected")),
            "注册发送失败 (尝试 1/3): not connected");
  EXPECT_EQ(logger::formatf("flags=%v %v", true, false), "flags=true false");
  // A doubled percent sign gives one and takes no argument; a placeholder with no argument left
  // becomes a visible marker.
  EXPECT_EQ(logger::formatf("100%% %s"), "100% %!s(MISSING)");
}

// Lines from many threads come out whole, each with a timestamp of the documented form.
TEST(Logger, ConcurrentLinesNeverInterleave) {
  std::FILE* out = scratchFile();
  ASSERT_NE(out, nullptr);
  logger::setOutputForTest(out);
  logger::Close();  // logging stays possible after Close
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        logger::Infof("线程 %d 第 %d 行 %s", t, i, std::string(100, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  logger::setOutputForTest(nullptr);

  std::rewind(out);
  const std::regex line(
      R"(time="\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}" level=info msg="线程 \d 第 \d+ 行 x{100}")");
  char buf[512];
  int count = 0;
  while (std::fgets(buf, sizeof buf, out) != nullptr) {
    std::string s(buf);
    ASSERT_FALSE(s.empty());
    ASSERT_EQ(s.back(), '\n');
    s.pop_back();
    ASSERT_TRUE(std::regex_match(s, line)) << s;
    ++count;
  }
  EXPECT_EQ(count, 8 * 200);
  std::fclose(out);
}

}  // namespace
