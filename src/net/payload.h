#pragma once
// UI event payloads and the event sink through which Manager reaches the page.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace net {

// A loosely typed value (string, integer, number, boolean, null, list or nested table).
using Value = nlohmann::json;

// The text of one complete JSON value, written out as that value itself, never as a string.
struct jsonRaw {
  std::string text;
};

// None (the page receives null), a built object, or an inbound message passed on unchanged.
using Payload = std::variant<std::monostate, Value, jsonRaw>;

using eventFn = std::function<void(const std::string& name, const Payload& payload)>;

// The payload as JSON text: "null", the built object's compact text, or the raw text itself.
std::string encodePayload(const Payload& payload);

}  // namespace net
