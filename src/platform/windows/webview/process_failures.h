#pragma once
// What the shell does when WebView2 reports one of its processes as failed. The runtime starts
// most of its processes again by itself; the page is loaded again only when its renderer ended,
// and the web view is made again when the browser process ended, when the GPU process keeps
// ending, or when the renderer stays unresponsive. The timings sit here with their defaults;
// tests shorten them or feed their own clock.
#include <chrono>
#include <optional>
#include <string>

#include "platform/windows/webview/webview2.h"

namespace platform::process_failures {

using Clock = std::chrono::steady_clock;

struct Timings {
  // A second GPU exit this soon after one: the runtime's own restart did not bring it back.
  Clock::duration gpuRepeat = std::chrono::seconds(60);
  // Reports of an unresponsive renderer come every few seconds while it stays so. A busy machine
  // (a game loading) is one cause: only a run this long makes the web view again.
  Clock::duration unresponsiveFor = std::chrono::seconds(15);
  // A pause this long between reports ends the run: the renderer answered in between.
  Clock::duration reportsStopped = std::chrono::seconds(10);
};

enum class Action {
  Log,      // the runtime recovers by itself, or the renderer may still come back
  Reload,   // the page's renderer ended: load the page again
  Rebuild,  // make the web view again, environment and all
};

// What one event says, from ICoreWebView2ProcessFailedEventArgs(2).
struct Failure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason;  // runtimes without Args2 lack these
  std::optional<int> exitCode;
  std::string description;  // the runtime's own English name of a utility or plug-in process
};

// For the log: the kind, and the reason, exit code and process where the runtime gives them.
std::string describe(const Failure& f);

class Watch {
 public:
  explicit Watch(Timings t = {}) : t_(t) {}

  Action decide(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Clock::time_point now);
  // A navigation completed: the renderer answers.
  void pageLoaded() { unresponsiveSince_.reset(); }

 private:
  Timings t_;
  std::optional<Clock::time_point> lastGpuExit_;
  std::optional<Clock::time_point> unresponsiveSince_, lastUnresponsive_;
};

}  // namespace platform::process_failures
