// What every platform's tray does alike: it runs on a thread of its own, and a system that refuses
// the thread simply shows no icon.
#include "platform/tray_host.h"

#include <system_error>
#include <utility>

#include "logger/logger.h"
#include "platform/thread_name.h"

namespace platform::tray {

Host::Host(Content content) : state_(makeState(std::move(content))) {
  try {
    thread_ = std::thread([state = state_] {
      platform::nameThisThread("ac-tray");
      run(state);
    });
  } catch (const std::system_error& e) {
    logger::Debugf("托盘: 无法启动线程: %s", e.what());
  }
}

Host::~Host() {
  quit();
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform::tray
