// The show channel over a real named pipe: what a running client accepts as a show request, and
// the second start's side of it (busy, missing).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/show_channel.h"
#include "platform/windows/wide.h"

namespace {

using namespace std::chrono_literals;
using platform::win::Handle;
using platform::win::widen;

std::string testPipeName(const char* what) {
  static int serial = 0;
  return std::string("\\\\.\\pipe\\KolbrinACClient_Test_") + what + "_" +
         std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
}

// A listener on its own thread that counts accepted requests.
class Channel {
 public:
  explicit Channel(const char* what) : name_(testPipeName(what)) {
    opened_ = !listener_.open(name_);
    if (opened_) thread_ = std::thread([this] { listener_.serve([this] { ++shown; }); });
  }
  ~Channel() {
    listener_.stop();
    if (thread_.joinable()) thread_.join();
  }
  bool opened() const { return opened_; }
  const std::string& name() const { return name_; }

  // A raw client: the chunks on one connection, each its own write. A later chunk is written
  // only once the listener has read everything before it (a flush of a pipe returns then), so a
  // split request is split for the listener too, however late it reads.
  void send(const std::vector<std::string>& chunks) {
    Handle pipe(connect());
    ASSERT_TRUE(pipe.valid()) << GetLastError();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      // Fails once the listener has let the connection go: then it has read all it will.
      if (i > 0) FlushFileBuffers(pipe.get());
      DWORD written = 0;
      WriteFile(pipe.get(), chunks[i].data(), static_cast<DWORD>(chunks[i].size()), &written,
                nullptr);
    }
  }
  // Returns once the listener has handled every earlier connection: it serves one at a time and
  // takes the next client only after the last one's request.
  void settle() {
    Handle marker(connect());
    EXPECT_TRUE(marker.valid()) << "the listener never took the marker connection";
  }
  // Connects as a client, waiting while the pipe is busy (bounded).
  HANDLE connect() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      HANDLE h =
          CreateFileW(widen(name_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return h;
      WaitNamedPipeW(widen(name_).c_str(), 100);
    }
    return INVALID_HANDLE_VALUE;
  }
  std::atomic<int> shown{0};

 private:
  std::string name_;
  platform::show_channel::Listener listener_;
  bool opened_ = false;
  std::thread thread_;
};

TEST(ShowChannel, OnlyExactlyTheFourBytesShowAreAccepted) {
  struct Case {
    std::vector<std::string> chunks;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {{"show"}, true},      {{"show\n"}, false},
      {{"show\r\n"}, false}, {{"SHOW"}, false},
      {{"sho", "w"}, false},  // split over two writes: the one read sees 3 bytes
      {{"showshow"}, false}, {{std::string("show\0", 5)}, false},
      {{""}, false},
  };
  Channel channel("bytes");
  ASSERT_TRUE(channel.opened());
  int expected = 0;
  for (const auto& c : cases) {
    channel.send(c.chunks);
    channel.send({"show"});  // and a good request after a bad one is still served
    channel.settle();
    expected += (c.accepted ? 1 : 0) + 1;
    EXPECT_EQ(channel.shown, expected) << "chunks starting with '" << c.chunks[0] << "'";
  }
}

TEST(ShowChannel, SendShowReachesTheListener) {
  Channel channel("send");
  ASSERT_TRUE(channel.opened());
  EXPECT_TRUE(platform::show_channel::sendShow(channel.name(), 2s));
  channel.settle();
  EXPECT_EQ(channel.shown, 1);
}

// While another client holds the one pipe instance the second start retries; it gets through
// once the pipe is free, and gives up at its time-out while it stays busy.
TEST(ShowChannel, BusyIsRetriedUntilTheTimeout) {
  Channel channel("busy");
  ASSERT_TRUE(channel.opened());
  {
    Handle holder(channel.connect());
    ASSERT_TRUE(holder.valid());
    std::this_thread::sleep_for(100ms);  // the listener is now in its read
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::show_channel::sendShow(channel.name(), 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "retried, not given up at once";
    std::thread release([&holder] {
      std::this_thread::sleep_for(300ms);
      holder.reset();
    });
    EXPECT_TRUE(platform::show_channel::sendShow(channel.name(), 2s));
    release.join();
  }
  channel.settle();
  EXPECT_EQ(channel.shown, 1);
}

TEST(ShowChannel, NoPipeFailsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::show_channel::sendShow(testPipeName("missing"), 2s));
  // Far below the 2 s a busy pipe would be retried for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A pipe of that name made by someone else first is not taken over.
TEST(ShowChannel, ASecondListenerOfTheSameNameIsRefused) {
  Channel channel("twice");
  ASSERT_TRUE(channel.opened());
  platform::show_channel::Listener second;
  EXPECT_TRUE(second.open(channel.name()));
}

TEST(ShowChannel, StopEndsAnIdleListener) {
  platform::show_channel::Listener listener;
  ASSERT_FALSE(listener.open(testPipeName("stop")));
  std::atomic<bool> ended{false};
  std::thread serving([&] {
    listener.serve([] {});
    ended = true;
  });
  std::this_thread::sleep_for(100ms);
  listener.stop();
  for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended);
  if (!ended) std::abort();  // a thread that never ends cannot be joined
  serving.join();
}

}  // namespace
