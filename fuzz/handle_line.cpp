// handleLine and the typed readers on arbitrary bytes: nothing may crash, leak or trip a sanitizer.
// The input is handed over whole, then line by line to a fresh Manager, so that sequences
// (an acknowledgement, then pushes that edit what it stored) are explored too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "net/manager.h"
#include "net/payload.h"
#include "types/records.h"

namespace {

void quietLogger() {
  static std::FILE* devnull = [] {
    std::FILE* f = std::fopen("/dev/null", "w");
    logger::setOutputForTest(f);
    return f;
  }();
  (void)devnull;
}

// Encode every payload as the shell would, so built values are written out too.
void encodeEvent(const std::string&, const net::Payload& p) { (void)net::encodePayload(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quietLogger();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  types::RegisterAckCommand ack;
  (void)types::decode(text, ack);
  types::StatusPushCommand status;
  (void)types::decode(text, status);
  types::FreshAirStatusPush fresh;
  (void)types::decode(text, fresh);

  net::Manager manager(encodeEvent);
  manager.handleLine(text);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    manager.handleLine(text.substr(start, end - start));
    start = end + 1;
  }
  const net::SnapshotResult snap = manager.Snapshot();
  (void)net::encodePayload(snap.RoomInfo);
  (void)manager.RoomNo();
  return 0;
}
