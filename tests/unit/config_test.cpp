#include "config/config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "log_capture.h"

namespace fs = std::filesystem;

namespace {

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("cfgtest-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "config.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void writeRaw(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string readRaw() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
  std::string file_;
};

// Text as Windows saves it in UTF-16: a byte-order mark, then two bytes a unit.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(ConfigEncode, ExactBytesTable) {
  struct Case {
    config::Config record;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {{}, "{}"},
      {{"192.168.1.5", 8080, false},
       "{\n  \"serverIP\": \"192.168.1.5\",\n  \"serverPort\": 8080\n}"},
      {{"192.168.1.5", 8080, true},
       "{\n  \"serverIP\": \"192.168.1.5\",\n  \"serverPort\": 8080,\n  \"hasHandledStartup\": "
       "true\n}"},
      {{"", 0, true}, "{\n  \"hasHandledStartup\": true\n}"},
      {{"", 9000, false}, "{\n  \"serverPort\": 9000\n}"},
      {{"a\"b", 0, false}, "{\n  \"serverIP\": \"a\\\"b\"\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::encode(c.record), c.bytes);
}

TEST(ConfigDecode, LenientReadingTable) {
  struct Case {
    std::string text;
    std::string ip;
    int port;
    bool flag;
  };
  const std::vector<Case> cases = {
      {R"({"serverIP":"10.0.0.2","serverPort":81,"hasHandledStartup":true})", "10.0.0.2", 81, true},
      {R"({"ServerIP":"10.0.0.2","SERVERPORT":81,"HasHandledStartup":true})", "10.0.0.2", 81, true},
      {R"({"serverIP":"10.0.0.2","serverPort":"8080"})", "10.0.0.2", 0, false},
      {R"({"serverIP":"10.0.0.2","serverPort":8080.5})", "10.0.0.2", 0, false},
      {R"({"serverIP":"10.0.0.2","serverPort":8080.0})", "10.0.0.2", 0, false},
      {R"({"serverIP":"10.0.0.2","serverPort":1e3})", "10.0.0.2", 0, false},
      {R"({"serverIP":"10.0.0.2","serverPort":99999999999})", "10.0.0.2", 0, false},
      {R"({"serverIP":5,"serverPort":81,"hasHandledStartup":"yes"})", "", 81, false},
      {R"({"serverIP":null,"serverPort":81,"other":{"x":[1]}})", "", 81, false},
      // Of two keys naming one field the later counts: a wrong-typed one empties it, a null not.
      {R"({"serverIP":"10.0.0.2","SERVERIP":5,"serverPort":81,"serverport":null})", "", 81, false},
      {R"({"hasHandledStartup":true,"HASHANDLEDSTARTUP":"no"})", "", 0, false},
      {R"({"hasHandledStartup":1})", "", 0, false},
      // The port's range is the field's, checked before any narrowing.
      {R"({"serverPort":2147483647})", "", 2147483647, false},
      {R"({"serverPort":2147483648})", "", 0, false},
      {R"({"serverPort":-2147483649})", "", 0, false},
      {R"({"serverPort":18446744073709551615})", "", 0, false},
      // As Notepad and PowerShell save it: a byte-order mark, UTF-8 or UTF-16 of either order.
      {"\xEF\xBB\xBF{\"serverIP\":\"10.0.0.2\"}", "10.0.0.2", 0, false},
      {utf16(u"{\r\n  \"serverIP\": \"10.0.0.2\",\r\n  \"serverPort\": 8080\r\n}\r\n", false),
       "10.0.0.2", 8080, false},
      {utf16(u"{\"serverIP\":\"\u4E2D\u63A7\",\"serverPort\":81,\"hasHandledStartup\":true}", true),
       "\xE4\xB8\xAD\xE6\x8E\xA7", 81, true},
      // A pair of surrogates is one character; a lone one reads as U+FFFD, as bad UTF-8 does.
      {utf16(u"{\"serverIP\":\"\U0001F600\",\"serverPort\":81}", false), "\xF0\x9F\x98\x80", 81,
       false},
      {utf16(std::u16string(u"{\"serverIP\":\"") + char16_t(0xD800) + u"a\"}", false),
       "\xEF\xBF\xBD"
       "a",
       0, false},
      // A name saved in GBK: the invalid bytes become U+FFFD and the other keys survive.
      {"{\"serverIP\":\"10.0.0.2\",\"serverPort\":81,\"room\":\"\xB7\xBF\xBC\xE4\"}", "10.0.0.2",
       81, false},
      {"{\"serverIP\":\"\xB7\xBF"
       "10.0.0.2\",\"serverPort\":81}",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "10.0.0.2",
       81, false},
  };
  for (const auto& c : cases) {
    const auto r = config::decode(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->ServerIP, c.ip) << c.text;
    EXPECT_EQ(r->ServerPort, c.port) << c.text;
    EXPECT_EQ(r->HasHandledStartup, c.flag) << c.text;
  }
}

// What an installer accepts as the controller's address; everything else is refused whole.
TEST(ConfigParseServerAddr, DottedIPv4AndPortOnlyTable) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, int>> addr;
  };
  const std::vector<Case> cases = {
      {"192.0.2.10:8080", {{"192.0.2.10", 8080}}},
      {"0.0.0.0:1", {{"0.0.0.0", 1}}},
      {"255.255.255.255:65535", {{"255.255.255.255", 65535}}},
      {"300.1.1.1:80", {}},
      {"192.0.2.10:0", {}},
      {"192.0.2.10:65536", {}},
      {"192.0.2.10:99999999", {}},
      {"192.0.2.10", {}},
      {"192.0.2.10:", {}},
      {":8080", {}},
      {"192.0.2:8080", {}},
      {"192.0.2.10.1:8080", {}},
      {"192..2.10:8080", {}},
      {"192.0.2.010:8080", {}},  // octal to some readers
      {"192.0.2.10:08080", {}},
      {"192.0.2.10:+80", {}},
      {"-1.0.2.10:80", {}},
      {" 192.0.2.10:8080", {}},
      {"192.0.2.10:8080 ", {}},
      {"192.0.2.10:80:81", {}},
      {"controller.lan:8080", {}},
      {"[::1]:8080", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto got = config::ParseServerAddr(c.text);
    ASSERT_EQ(got.has_value(), c.addr.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->host, c.addr->first) << c.text;
      EXPECT_EQ(got->port, c.addr->second) << c.text;
    }
  }
}

TEST(ConfigDecode, TextThatIsNotOneObjectIsNoRecord) {
  const std::string texts[] = {
      R"({"serverIP":"10.0.0.2",)",
      R"(["serverIP"])",
      "",
      "garbage \x01\x02",
      "\xEF\xBB\xBF",
      // UTF-16 without its mark, and UTF-8 behind a UTF-16 mark.
      utf16(u"{\"serverIP\":\"10.0.0.2\"}", false).substr(2),
      "\xFF\xFE{\"serverIP\":\"10.0.0.2\"}",
      // An odd byte left at the end of UTF-16.
      utf16(u"{}", true) + "\n",
  };
  for (const auto& text : texts) EXPECT_FALSE(config::decode(text)) << text;
}

TEST_F(ConfigFile, MissingFileStartsEmptyAndFirstWriteIsPrivate) {
  config::initAt(file_);
  EXPECT_EQ(config::GetServerAddr().host, "");
  EXPECT_EQ(config::GetServerAddr().port, 0);
  EXPECT_FALSE(config::GetHasHandledStartup());
  EXPECT_FALSE(config::SetHasHandledStartup(false));
  EXPECT_EQ(readRaw(), "{}");
#ifndef _WIN32  // Windows files keep their folder's access rules
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(ConfigFile, SettersRewriteTheWholeRecord) {
  writeRaw(R"({"SERVERIP":"10.1.1.1","serverPort":7000,"hasHandledStartup":true,"extra":1})");
  config::initAt(file_);
  EXPECT_EQ(config::GetServerAddr().host, "10.1.1.1");
  EXPECT_TRUE(config::GetHasHandledStartup());
  EXPECT_FALSE(config::SetHasHandledStartup(false));
  EXPECT_EQ(readRaw(), "{\n  \"serverIP\": \"10.1.1.1\",\n  \"serverPort\": 7000\n}");
  EXPECT_FALSE(config::SetServerAddr("", 0));
  EXPECT_EQ(readRaw(), "{}");
  EXPECT_FALSE(fs::exists(file_ + ".tmp"));
}

TEST_F(ConfigFile, BadFilesStartEmptyWithoutCrashing) {
  const std::vector<std::function<void()>> makers = {
      [&] { writeRaw(std::string(10 * 1024 * 1024, '{')); },  // huge
      [&] { fs::create_directory(file_); },                   // a folder
      [&] {  // dangling link (where links may not be made, a missing file)
        std::error_code ec;
        fs::create_symlink(dir_ / "nowhere", file_, ec);
      },
      [&] { writeRaw("\x00\x01garbage"); },
  };
  for (const auto& make : makers) {
    fs::remove_all(file_);
    make();
    config::initAt(file_);
    EXPECT_EQ(config::GetServerAddr().host, "");
    EXPECT_EQ(config::GetServerAddr().port, 0);
    EXPECT_FALSE(config::GetHasHandledStartup());
  }
}

// What an administrator pre-seeds with Notepad or PowerShell survives the start's first write.
TEST_F(ConfigFile, AMarkedFileKeepsItsAddressAcrossAStart) {
  const std::u16string text =
      u"{\r\n  \"serverIP\": \"192.0.2.10\",\r\n  \"serverPort\": 8080\r\n}\r\n";
  const std::string files[] = {
      "\xEF\xBB\xBF{\"serverIP\": \"192.0.2.10\", \"serverPort\": 8080}\r\n",
      utf16(text, false),
      utf16(text, true),
  };
  for (const auto& bytes : files) {
    writeRaw(bytes);
    LogCapture log;
    config::initAt(file_);
    EXPECT_FALSE(config::SetHasHandledStartup(false));  // as every start does
    EXPECT_EQ(readRaw(), "{\n  \"serverIP\": \"192.0.2.10\",\n  \"serverPort\": 8080\n}") << bytes;
    EXPECT_FALSE(fs::exists(file_ + ".bad"));
    EXPECT_TRUE(log.lines().empty()) << log.dump();
  }
}

// A file that holds no record is renamed before anything is written, replacing an older one, and
// a warning names where it went; the start then goes on with an empty record.
TEST_F(ConfigFile, AFileThatIsNoRecordIsKeptAsBad) {
  const std::string files[] = {
      "{\"serverIP\": \"192.0.2.10\", \"serverPort\": 8080,}",    // a syntax error
      utf16(u"{\"serverIP\": \"192.0.2.10\"}", false).substr(2),  // UTF-16 without its mark
      "[\"192.0.2.10\"]",                                         // not an object
      "{\"serverIP\": \"" + std::string(70 * 1024, '1') + "\"}",  // too large to be read
  };
  for (const auto& bytes : files) {
    std::ofstream(file_ + ".bad", std::ios::binary) << "an older one";
    writeRaw(bytes);
    LogCapture log;
    config::initAt(file_);
    EXPECT_EQ(config::GetServerAddr().host, "");
    EXPECT_FALSE(config::SetHasHandledStartup(false));
    EXPECT_EQ(readRaw(), "{}");
    std::ifstream in(file_ + ".bad", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
    EXPECT_EQ(log.count("warning", "配置文件无法读取，已另存为 " + file_ + ".bad"), 1)
        << log.dump();
  }
  // No file, or a folder in its place: nothing is renamed and nothing is logged.
  for (const bool folder : {false, true}) {
    fs::remove_all(file_);
    fs::remove_all(file_ + ".bad");
    if (folder) fs::create_directory(file_);
    LogCapture log;
    config::initAt(file_);
    EXPECT_FALSE(fs::exists(file_ + ".bad"));
    EXPECT_TRUE(log.lines().empty()) << log.dump();
  }
}

TEST_F(ConfigFile, FailedWriteKeepsValueInMemory) {
  config::initAt(file_);
  // A folder in the way of the temporary file makes the write fail even for root.
  fs::create_directory(file_ + ".tmp");
  const Error err = config::SetServerAddr("192.168.1.5", 8080);
  EXPECT_TRUE(err);
  EXPECT_FALSE(err.message().empty());
  EXPECT_EQ(config::GetServerAddr().host, "192.168.1.5");
  EXPECT_EQ(config::GetServerAddr().port, 8080);
}

TEST_F(ConfigFile, ConcurrentSettersAlwaysLeaveOneWholeRecord) {
  config::initAt(file_);
  std::atomic<bool> stop{false};
  std::vector<std::string> seen;
  // Reads as often as it can, as a reader that never shares the file's deletion: on Windows such
  // a reader blocks each replacement while it holds the file, so it leaves the writers a moment.
  std::thread reader([&] {
    while (!stop) {
      const std::string bytes = readRaw();
      if (!bytes.empty()) seen.push_back(bytes);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2 == 0) {
          config::SetServerAddr("10.0.0." + std::to_string(i), 1000 + i);
        } else {
          config::SetHasHandledStartup(i % 2 == 0);
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  reader.join();
  for (const auto& bytes : seen) {
    const auto r = config::decode(bytes);
    ASSERT_TRUE(r) << bytes;
    EXPECT_EQ(config::encode(*r), bytes);  // every observed file is a whole, well-formed record
  }
  EXPECT_EQ(config::encode(config::decode(readRaw()).value_or(config::Config{})),
            config::encode({config::GetServerAddr().host, config::GetServerAddr().port,
                            config::GetHasHandledStartup()}));
}

}  // namespace

namespace {

// The installed program keeps config.json in the state folder, reached by any path to its folder
// (a link, a bind mount); a copy anywhere else, even one beside the installed folder, keeps it
// beside itself.
#ifndef _WIN32  // the package's layout is Linux's; the Windows installer leaves a marker instead
TEST_F(ConfigFile, InstalledProgramUsesTheStateFolderAndACopyItsOwn) {
  const fs::path install = dir_ / "opt" / "ac-client", state = dir_ / "var" / "ac-client";
  const fs::path copy = dir_ / "opt" / "ac-client-copy", link = dir_ / "via-link";
  fs::create_directories(install);
  fs::create_directories(copy);
  fs::create_directory_symlink(install, link);
  struct Case {
    fs::path exeDir;
    fs::path want;
  } cases[] = {
      {install, state / "config.json"},
      {link, state / "config.json"},
      {install / ".", state / "config.json"},
      {copy, copy / "config.json"},
      {dir_ / "gone", dir_ / "gone" / "config.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::fileFor(c.exeDir.string(), install.string(), state.string()), c.want.string())
        << c.exeDir;
  }
  // Without the installed folder on this machine, every copy keeps its own.
  EXPECT_EQ(config::fileFor(copy.string(), (dir_ / "nowhere").string(), state.string()),
            (copy / "config.json").string());
}
#endif

}  // namespace
