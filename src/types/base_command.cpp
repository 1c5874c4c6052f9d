// The envelope of every inbound message, read in one pass without building the document.
#include <fmt/format.h>

#include "types/records.h"
#include "types/fold.h"

namespace types {
namespace {

// Deeper documents are refused: copying and writing out values recurse once per level, and a
// message nested this deep can only be garbage.
constexpr std::size_t kMaxDepth = 1000;

class EnvelopeReader {
 public:
  using json = nlohmann::json;
  explicit EnvelopeReader(BaseCommand& out) : out_(out) {}

  std::string error;

  bool null() { return scalar(nullptr, "null"); }
  bool boolean(bool) { return scalar(nullptr, "bool"); }
  bool number_integer(json::number_integer_t) { return scalar(nullptr, "number"); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(nullptr, "number"); }
  bool number_float(json::number_float_t, const json::string_t&) {
    return scalar(nullptr, "number");
  }
  bool string(json::string_t& s) { return scalar(&s, "string"); }
  bool binary(json::binary_t&) { return scalar(nullptr, "binary"); }

  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    if (depth_ == 1) target_ = match(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (const auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
    error = fmt::format("json: {}", what);
    return false;
  }

 private:
  enum class Target { None, Cmd, RequestId };

  Target match(std::string_view k) const {
    // An exact match wins; otherwise the key matches without regard to ASCII case.
    if (k == "cmd") return Target::Cmd;
    if (k == "requestId") return Target::RequestId;
    if (equalFoldASCII(k, "cmd")) return Target::Cmd;
    if (equalFoldASCII(k, "requestId")) return Target::RequestId;
    return Target::None;
  }

  // A value at the top level or as a member of the top-level object.
  bool scalar(const json::string_t* s, std::string_view kind) {
    if (depth_ == 0) {
      if (s == nullptr && kind == "null") return true;  // a null message has no cmd
      return fail(kind);
    }
    if (depth_ == 1 && target_ != Target::None) {
      if (s == nullptr && kind != "null") return fail(kind);
      if (s != nullptr) (target_ == Target::Cmd ? out_.cmd : out_.requestId) = *s;
      target_ = Target::None;
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0 && !object) return fail("array");
    if (depth_ == 1 && target_ != Target::None) return fail(object ? "object" : "array");
    if (++depth_ > kMaxDepth) {
      error = fmt::format("json: nesting deeper than {} levels", kMaxDepth);
      return false;
    }
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool fail(std::string_view kind) {
    if (depth_ == 0) {
      error = fmt::format("json: cannot read {} into BaseCommand", kind);
    } else {
      error = fmt::format("json: cannot read {} into field BaseCommand.{} of type string", kind,
                          target_ == Target::Cmd ? "cmd" : "requestId");
    }
    return false;
  }

  BaseCommand& out_;
  std::size_t depth_ = 0;
  Target target_ = Target::None;
};

}  // namespace

Error readBaseCommand(std::string_view text, BaseCommand& out) {
  out = BaseCommand{};
  EnvelopeReader reader(out);
  const bool ok = nlohmann::json::sax_parse(text, &reader);
  if (ok) return {};
  out = BaseCommand{};
  return Error(reader.error.empty() ? std::string("json: unreadable message") : reader.error);
}

}  // namespace types
