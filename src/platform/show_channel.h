#pragma once
// The channel through which a second start asks the running client to show its window: a named
// pipe on Windows, a Unix stream socket file on Linux (single_instance::channelLocation). Each
// connection carries the 4 bytes "show" and is closed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace platform::show_channel {

inline constexpr std::string_view kShowRequest = "show";

// True only for exactly the 4 bytes "show" (no line end, no other case).
bool isShowRequest(std::string_view received);

class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Opens the channel's listening end (on Linux removing a stale socket file first). Only the
  // lock holder calls this.
  Error open(const std::string& path);
  // Serves one connection at a time until stop(): one read into a fresh 64-byte buffer, close,
  // then onShow for an accepted request.
  void serve(const std::function<void()>& onShow);
  void stop();

 private:
  std::intptr_t handle_ = -1;  // the listening socket, or the pipe's handle
  std::intptr_t wake_ = -1;    // Windows: the event stop() sets to end a wait for a client
  std::string path_;
  std::atomic<bool> stopping_{false};
};

// The second start's side: connects (retrying while the listener is busy, until the timeout;
// no channel or nobody listening fails at once) and writes "show" in one write.
bool sendShow(const std::string& path, std::chrono::milliseconds timeout);

}  // namespace platform::show_channel
