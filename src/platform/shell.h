#pragma once
// The web-view shell: one frameless window whose whole content is the embedded page, the bound
// methods the page calls, and the events carried to it. Run blocks on the main thread; the window
// operations may be asked from any thread and are carried over to the window's thread.
#include <functional>
#include <string>

#include "common/error.h"
#include "platform/bridge.h"

namespace platform::shell {

// Opaque handle given to the start-up handler; required by every window, event and quit operation.
// It stays valid for the life of the process.
class Context;

struct Options {
  std::string title;
  int width = 0, height = 0;        // initial size, device-independent pixels
  int minWidth = 0, minHeight = 0;  // limits; resize requests are clamped to them per axis
  int maxWidth = 0, maxHeight = 0;
  bool frameless = false;
  bool resizable = true;  // by the user
  bool alwaysOnTop = false;
  bool transparent =
      false;  // window and web view show what is behind where the page paints nothing
  std::function<void(Context*)> onStartup;      // on a thread of its own, while the page loads
  std::function<bool(Context*)> onBeforeClose;  // true cancels the quit
  std::function<void(Context*)> onShutdown;     // after the loop has ended
  bridge::Methods methods;  // run on a small thread pool, never on the window's thread
};

// From this call on, SIGTERM and SIGINT quit the way the close button does. Call it first thing,
// before anything slow: one that comes before Run has built the window makes Run return at once
// (nothing was started), later ones end the loop as any quit does. Main thread only.
void CatchQuitSignals();

// Returns when the application has quit, or at once with an error when it cannot start.
Error Run(Options options);

void WindowShow(Context* ctx);  // restores, shows, raises and focuses
void WindowSetSize(Context* ctx, int width, int height);
void Quit(Context* ctx);
// payloadJSON: one complete JSON value, delivered as the event's one payload.
void EventsEmit(Context* ctx, const std::string& name, const std::string& payloadJSON);

// For the end-to-end probe executable only (the client never calls it): a script added to the page
// at document start and methods added to the bound ones. Call before Run.
void addTestInstrumentation(std::string pageScript, bridge::Methods methods);
// For the same probe, before Run: the web process's memory limit in MB (the thresholds follow) and
// how often the engine reads the process's memory (0 keeps the engine's 30 s).
void setWebMemoryLimitForTest(unsigned megabytes, double pollSeconds = 0);

}  // namespace platform::shell
