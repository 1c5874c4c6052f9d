// One inbound message: parsed once into a document, then its envelope read from it.
#include <fmt/format.h>

#include "types/fields.h"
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

// The envelope's errors name the JSON type alone, numbers included.
std::string explainEnvelope(const fields::Mismatch& m) {
  if (m.field.empty())
    return fmt::format("json: cannot read {} into {}", m.got.type_name(), m.record);
  return fmt::format("json: cannot read {} into field {}.{} of type {}", m.got.type_name(),
                     m.record, m.field, m.want);
}

}  // namespace

namespace fields {
template <>
struct Schema<BaseCommand> {
  static constexpr std::string_view name = "BaseCommand";
  static constexpr Field<BaseCommand> fields[] = {
      F<&BaseCommand::cmd>("cmd"),
      F<&BaseCommand::requestId>("requestId"),
  };
};
}  // namespace fields

Result<OrderedJSON> parseMessage(std::string_view text) {
  // The parser would skip a byte-order mark, but the text is passed on as it came and a JSON
  // value never starts with one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return {nullptr, Error("json: byte-order mark before the value")};
  Result<OrderedJSON> out;
  DocumentBuilder builder(out.value);
  if (OrderedJSON::sax_parse(text, &builder)) return out;
  out.value = nullptr;
  out.error =
      Error(builder.error.empty() ? std::string("json: unreadable message") : builder.error);
  return out;
}

// Unlike the typed records, an envelope with a field of the wrong type is refused whole.
Result<BaseCommand> readBaseCommand(const OrderedJSON& message) {
  auto out = fields::read<BaseCommand>(message, {explainEnvelope});
  if (out.error) out.value = BaseCommand{};
  return out;
}

}  // namespace types
