// Process entry (placeholder until the window shell lands).
#include "config/config.h"
#include "logger/logger.h"

int main() {
  config::Init();
  config::SetHasHandledStartup(false);
  logger::Init();
  logger::Infof("ac-client %s", "1.0.0");
  return 0;
}
