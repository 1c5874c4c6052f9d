// handleLine on arbitrary bytes: nothing may crash, leak or trip a sanitizer. The input is handed
// to a fresh Room whole and, when it holds several lines, line by line as well, so that sequences
// (an acknowledgement, then pushes that edit what it stored) are explored too. Every payload is
// written out as the shell writes it, and so is the room state left at the end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "net/payload.h"
#include "net/room.h"

namespace {

void encodeEvent(const std::string&, const net::Payload& p) { (void)net::encodePayload(p); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  net::Room room(encodeEvent, std::chrono::milliseconds(0), [] {});
  room.handleLine(text);
  if (text.find('\n') != std::string_view::npos) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      room.handleLine(text.substr(start, end - start));
      start = end + 1;
    }
  }
  const net::Room::State state = room.Snapshot();
  (void)net::encodePayload(state.RoomInfo);
  (void)net::encodePayload(state.ACStatus);
  (void)room.RoomNo();
  return 0;
}
