#pragma once
// When the engine's web process ends, the shell loads the page again. The first end is answered at
// once; an end soon after a reload waits before the next one, longer each time, so a page or an
// engine that dies while loading does not spin.
#include <chrono>
#include <optional>

namespace platform::page_reload {

using Clock = std::chrono::steady_clock;

// A page that has lived this long since its reload counts as well again: the next end starts over.
constexpr std::chrono::seconds kCalm{60};
constexpr std::chrono::seconds kFirstWait{1};
constexpr std::chrono::seconds kLongestWait{30};

// The wait before a reload: none for the first end of a streak, then 1, 2, 4 ... up to 30 s.
constexpr std::chrono::seconds waitFor(int streak) {
  if (streak <= 0) return std::chrono::seconds(0);
  std::chrono::seconds wait = kFirstWait;
  for (int i = 1; i < streak && wait < kLongestWait; ++i) wait *= 2;
  return wait < kLongestWait ? wait : kLongestWait;
}

class Backoff {
 public:
  // The wait before reloading after an end at `now`; that reload is then counted as made.
  std::chrono::seconds next(Clock::time_point now) {
    streak_ = lastReload_ && now - *lastReload_ < kCalm ? streak_ + 1 : 0;
    const std::chrono::seconds wait = waitFor(streak_);
    lastReload_ = now + wait;
    return wait;
  }

 private:
  std::optional<Clock::time_point> lastReload_;
  int streak_ = 0;
};

}  // namespace platform::page_reload
