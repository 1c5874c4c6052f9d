// One inbound message: parsed once into a document, then its envelope read from it.
#include <fmt/format.h>

#include "types/fold.h"
#include "types/records.h"

namespace types {
namespace {

// Deeper documents are refused: copying and writing out values recurse once per level, and a
// message nested this deep can only be garbage.
constexpr std::size_t kMaxDepth = 1000;

// The library's document builder with a depth limit and the parse error kept as text.
class DocumentBuilder : public nlohmann::detail::json_sax_dom_parser<OrderedJSON> {
  using Base = nlohmann::detail::json_sax_dom_parser<OrderedJSON>;

 public:
  explicit DocumentBuilder(OrderedJSON& out) : Base(out, false) {}

  std::string error;

  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_object() { return --depth_, Base::end_object(); }
  bool end_array() { return --depth_, Base::end_array(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (const auto p = what.find("] "); p != std::string_view::npos) what.remove_prefix(p + 2);
    error = fmt::format("json: {}", what);
    return false;
  }

 private:
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    error = fmt::format("json: nesting deeper than {} levels", kMaxDepth);
    return false;
  }
  std::size_t depth_ = 0;
};

Error readEnvelopeString(const OrderedJSON& v, std::string_view field, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) {
    return Error(fmt::format("json: cannot read {} into field BaseCommand.{} of type string",
                             v.type_name(), field));
  }
  out = v.get_ref<const std::string&>();
  return {};
}

}  // namespace

Error parseMessage(std::string_view text, OrderedJSON& out) {
  out = nullptr;
  // The parser would skip a byte-order mark, but the text is passed on as it came and a JSON
  // value never starts with one.
  if (text.starts_with("\xEF\xBB\xBF")) return Error("json: byte-order mark before the value");
  DocumentBuilder builder(out);
  if (OrderedJSON::sax_parse(text, &builder)) return {};
  out = nullptr;
  return Error(builder.error.empty() ? std::string("json: unreadable message") : builder.error);
}

Error readBaseCommand(const OrderedJSON& message, BaseCommand& out) {
  out = BaseCommand{};
  if (message.is_null()) return {};  // a null message has no cmd
  if (!message.is_object()) {
    return Error(fmt::format("json: cannot read {} into BaseCommand", message.type_name()));
  }
  // Document order: of two keys naming one field the later one counts.
  for (const auto& [key, value] : message.get_ref<const OrderedJSON::object_t&>()) {
    Error err;
    if (equalFoldASCII(key, "cmd")) {
      err = readEnvelopeString(value, "cmd", out.cmd);
    } else if (equalFoldASCII(key, "requestId")) {
      err = readEnvelopeString(value, "requestId", out.requestId);
    }
    if (err) {
      out = BaseCommand{};
      return err;
    }
  }
  return {};
}

Error decode(std::string_view text, BaseCommand& out) {
  OrderedJSON message;
  out = BaseCommand{};
  if (Error err = parseMessage(text, message)) return err;
  return readBaseCommand(message, out);
}

}  // namespace types
