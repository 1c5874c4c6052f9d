// What the page sends to the native side: a call's method name and arguments as they arrive at the
// bridge, run the way the shell runs them (read the request, run the bound method, write the
// reply) against the real table of bound methods, over a recorder. A compromised or buggy page must
// get, for every call that carries an id, exactly one reply with that id; a call refused for its
// name or its arguments names what is wrong and never reaches the method. Nothing may crash, hang,
// leak or trip a sanitizer.
//
// An input whose first byte is ASCII is the message text itself. Any other first byte picks a
// method name, and the rest is its arguments as JSON text (or, when that does not parse, one
// string argument), so every method is reached with all kinds of arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bound_methods.h"
#include "logger/logger.h"
#include "platform/bridge.h"

namespace {

using platform::bridge::json;

[[noreturn]] void die(const char* what, const std::string& detail) {
  std::fprintf(stderr, "page_call: %s: %s\n", what, detail.c_str());
  std::abort();
}

bool g_ran = false;  // whether the call reached its method
const platform::bridge::Methods* g_methods = nullptr;
// The table's names, then a few that are not methods (the shell's own window calls are not in
// this table; a page reaching for them here must be refused like any unknown name).
std::vector<std::string> g_names;

std::string messageFrom(std::string_view input) {
  if (input.empty() || static_cast<unsigned char>(input[0]) < 0x80) return std::string(input);
  const std::string& name = g_names[static_cast<unsigned char>(input[0]) % g_names.size()];
  const std::string_view rest = input.substr(1);
  // Shallow arguments only here (the harness writes them out, which recurses); deep ones come in
  // through the message texts.
  json args = json::parse(
      rest, [](int depth, json::parse_event_t, json&) { return depth <= 64; }, false);
  if (args.is_discarded()) args = json::array({std::string(rest)});
  return platform::bridge::dumpJSON(json{{"id", 1}, {"method", name}, {"args", std::move(args)}});
}

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::FILE* devnull = std::fopen("/dev/null", "w");
  logger::setOutputForTest(devnull);
  g_methods = new platform::bridge::Methods(
      recordingMethods([](const std::string&, const platform::bridge::json&) { g_ran = true; }));
  for (const auto& [name, method] : *g_methods) g_names.push_back(name);
  g_names.insert(g_names.end(), {"", "adjustTemp", "runtime.WindowGetPosition", "constructor"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message =
      messageFrom(std::string_view(reinterpret_cast<const char*>(data), size));

  // As the shell does: no usable id, no reply (nobody can be waiting for one).
  std::string bad;
  const std::optional<platform::bridge::Request> request =
      platform::bridge::parseRequest(message, &bad);
  if (!request) return 0;
  g_ran = false;
  const platform::bridge::Outcome outcome =
      bad.empty() ? platform::bridge::call(*g_methods, *request) : platform::bridge::failure(bad);
  const std::string reply = platform::bridge::replyText(request->id, outcome);

  // The reply settles exactly this call.
  const json r = json::parse(reply, nullptr, false);
  if (!r.is_object()) die("reply is not one JSON object", reply);
  if (r.value("kind", "") != "reply") die("reply without kind \"reply\"", reply);
  if (!r.contains("id") || r["id"] != request->id) die("reply id differs from the call's", reply);
  if (!r.contains("ok") || !r["ok"].is_boolean() || r["ok"] != outcome.ok) die("bad ok", reply);
  if (outcome.ok && !r.contains("result")) die("success without result", reply);
  if (!outcome.ok) {
    if (!r.contains("error") || !r["error"].is_string() || r["error"].get<std::string>().empty()) {
      die("failure without an error text", reply);
    }
    // Refused before the method: the text says what was wrong with the call.
    if (!g_ran && !startsWith(outcome.text, "unknown method \"") &&
        !startsWith(outcome.text, "malformed call: ") &&
        !startsWith(outcome.text, request->method + ": ")) {
      die("refusal without a clear reason", outcome.text);
    }
  }
  if (g_ran && !bad.empty()) die("a malformed call reached a method", message);
  return 0;
}
