// One generic reader and writer for every record, driven by a field table per record.
#include "types/records.h"

#include <fmt/format.h>

#include <concepts>
#include <limits>
#include <type_traits>

#include "types/fold.h"

namespace types {
namespace {

// The first type mismatch of one reading, with where it happened.
struct Ctx {
  // Empty means that everything read so far has fitted; decodeValue() turns it into the result.
  std::string error;
  // Both views point at names and keys in the static tables, so they stay valid without a copy.
  std::string_view record;
  std::string_view field;

  // Reading goes on after a mismatch, so later ones arrive here too; the first is kept because it
  // is the one reported.
  void mismatch(const OrderedJSON& v, std::string_view want) {
    if (!error.empty()) return;
    std::string got = v.type_name();
    // Numbers show their value, since the kind alone would not explain the refusal: 21.5 for an
    // integer gives "cannot read number 21.5 into field ... of type int".
    if (v.is_number()) got = "number " + v.dump();
    error =
        fmt::format("json: cannot read {} into field {}.{} of type {}", got, record, field, want);
  }
};

// One row of a record's table. Plain function pointers hide the member's type, so rows for
// strings, numbers and lists fit in one constexpr array.
template <class R>
struct Field {
  std::string_view key;
  // Returns nothing: a value that does not fit is noted in Ctx.
  void (*read)(R&, const OrderedJSON&, Ctx&);
  // Null when the member's type has no writer; see F().
  void (*write)(const R&, OrderedJSON&, std::string_view key, bool omitEmpty);
  bool omitEmpty;
};

// Left undefined on purpose: a type without a specialisation fails the Record concept. A record
// nested in another needs its table first, because F() picks the member's reader while the outer
// table is being built.
template <class R>
struct Schema;  // name and fields of each record, below

template <class R>
concept Record = requires {
  Schema<R>::fields;
};

// ---- reading one value by the C++ type of its field; false when the JSON kind did not fit ----

bool readValue(std::string& out, const OrderedJSON& v, Ctx& c) {
  // mismatch() returns void; the comma lets one statement report the problem and return false. The
  // readers below use the same form.
  if (!v.is_string()) return c.mismatch(v, "string"), false;
  out = v.get_ref<const std::string&>();
  return true;
}

// Integers only: a fraction or an exponent (which the parser gives as a float) does not fit.
bool readValue(std::int64_t& out, const OrderedJSON& v, Ctx& c) {
  // The parser stores integers without a minus sign as unsigned, and is_number_integer() is true
  // for both kinds. This branch therefore takes the signed ones, such as -5.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  // The range check comes before the cast: 9223372036854775807 is accepted, while
  // 9223372036854775808 is a mismatch instead of wrapping to a negative number.
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  return c.mismatch(v, "int"), false;
}

bool readValue(double& out, const OrderedJSON& v, Ctx& c) {
  // Integers are welcome here: 21 reads as 21.0.
  if (!v.is_number()) return c.mismatch(v, "float64"), false;
  out = v.get<double>();
  return true;
}

bool readValue(bool& out, const OrderedJSON& v, Ctx& c) {
  // Strict: 0, 1 and "true" are mismatches.
  if (!v.is_boolean()) return c.mismatch(v, "bool"), false;
  out = v.get<bool>();
  return true;
}

// Declared ahead of the list and optional readers, which can hold records. The constraint keeps it
// to types with a table, so a member of an unsupported type does not compile.
template <Record R>
bool readValue(R& out, const OrderedJSON& v, Ctx& c);

// Element by element: an element of the wrong kind stays at its default, the rest is read.
template <class T>
bool readValue(std::vector<T>& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_array()) return c.mismatch(v, "list"), false;
  // A key that occurs twice replaces the earlier list instead of adding to it.
  out.clear();
  out.reserve(v.size());
  for (const auto& element : v) {
    T item{};
    // The result is ignored so that count and positions are kept: ["a", 5, "b"] read as strings
    // gives "a", "" and "b". The mismatch for 5 is still in c and makes the whole decode return an
    // error. A null element gives the default without an error.
    if (!element.is_null()) readValue(item, element, c);
    out.push_back(std::move(item));
  }
  return true;
}

template <class T>
bool readValue(std::optional<T>& out, const OrderedJSON& v, Ctx& c) {
  // Read into a fresh item, so a value of the wrong kind leaves out as it was. Null does not get
  // here from a record member, because the record reader skips it; null and a missing key thus
  // both leave the optional empty.
  T item{};
  if (!readValue(item, v, c)) return false;
  out = std::move(item);
  return true;
}

// Returns a pointer into the static table, or null for an unknown key. The exact pass covers the
// whole table before case is ignored, so "roomNo" is found at once and "ROOMNO" only by the second
// loop.
template <class R>
const Field<R>* findField(std::string_view key) {
  for (const auto& f : Schema<R>::fields) {
    if (f.key == key) return &f;
  }
  for (const auto& f : Schema<R>::fields) {
    if (equalFoldASCII(f.key, key)) return &f;
  }
  return nullptr;
}

// Members in document order, so of two keys naming one field the later one counts.
template <Record R>
bool readValue(R& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_object()) return c.mismatch(v, Schema<R>::name), false;
  // Remembers the enclosing location, because the loop overwrites it for each member.
  const auto outer = c;
  for (const auto& [key, value] : v.get_ref<const OrderedJSON::object_t&>()) {
    const Field<R>* f = findField<R>(key);
    // Unknown keys are skipped without an error, so a sender may add members. A null keeps what
    // the field already has: its default, or the value of an earlier duplicate key.
    if (f == nullptr || value.is_null()) continue;
    c.record = Schema<R>::name;
    c.field = f->key;
    f->read(out, value, c);
  }
  // Only the location goes back; c.error stays, so a mismatch inside a nested record is not lost.
  // Without this, the 5 in a list such as [{...}, 5] would be reported under the last member of
  // the first element instead of the field holding the list.
  c.record = outer.record;
  c.field = outer.field;
  // True means only that the value was an object; its members may still have left a mismatch in c.
  return true;
}

// ---- writing ----

void writeValue(OrderedJSON& j, std::string_view key, const std::string& v, bool omitEmpty) {
  if (omitEmpty && v.empty()) return;
  // emplace() does not overwrite an existing key. Keys within a table are distinct, so each call
  // adds a member.
  j.emplace(std::string(key), v);
}
void writeValue(OrderedJSON& j, std::string_view key, std::int64_t v, bool omitEmpty) {
  // Zero counts as empty, so use omitEmpty only where the receiver may treat 0 and a missing key
  // alike.
  if (omitEmpty && v == 0) return;
  j.emplace(std::string(key), v);
}

// Exactly the types writeValue() takes. Being exact matters: a bool or double would otherwise
// convert silently to the integer overload.
template <class T>
concept Writable = std::same_as<T, std::string> || std::same_as<T, std::int64_t>;

template <auto M>
struct MemberOf;
// Takes a pointer-to-member constant apart: &AdjustRequest::step gives AdjustRequest as record and
// the declared type of step as type.
template <class R, class T, T R::*M>
struct MemberOf<M> {
  using record = R;
  using type = T;
};

// One row of a field table: the wire key and, derived from the member's type, how to read and
// write it.
template <auto M>
constexpr Field<typename MemberOf<M>::record> F(std::string_view key, bool omitEmpty = false) {
  using R = typename MemberOf<M>::record;
  using T = typename MemberOf<M>::type;
  // M is a template argument, not a capture, which is what lets the lambda convert to a plain
  // function pointer. The bool from readValue() can be dropped because c holds the mismatch.
  Field<R> f{key, [](R& r, const OrderedJSON& v, Ctx& c) { readValue(r.*M, v, c); }, nullptr,
             omitEmpty};
  // Other types, such as lists and nested records, keep the null writer; their records can be read
  // but must not be given to writeRecord().
  if constexpr (Writable<T>) {
    f.write = [](const R& r, OrderedJSON& j, std::string_view k, bool omit) {
      writeValue(j, k, r.*M, omit);
    };
  }
  return f;
}

template <Record R>
OrderedJSON writeRecord(const R& r) {
  // Starts as an object, so a record whose members are all omitted is written as {} and not as
  // null.
  OrderedJSON j = OrderedJSON::object();
  // Members come out in table order. write is called unchecked, so each member of a record written
  // here must be a std::string or std::int64_t.
  for (const auto& f : Schema<R>::fields) f.write(r, j, f.key, f.omitEmpty);
  return j;
}

template <Record R>
Error decodeValue(const OrderedJSON& value, R& out) {
  // Starting from defaults means that a missing key never shows a value from an earlier message.
  // After a mismatch, out keeps the members that did fit, so check the returned error before using
  // it.
  out = R{};
  if (value.is_null()) return {};
  Ctx c;
  // Names the record for a mismatch at the top level, before any member has set the location.
  c.record = Schema<R>::name;
  readValue(out, value, c);
  return c.error.empty() ? Error() : Error(std::move(c.error));
}

template <Record R>
Error decodeText(std::string_view text, R& out) {
  // Cleared before parsing, so text that cannot be parsed also leaves defaults behind.
  // parseMessage() applies the depth limit.
  out = R{};
  OrderedJSON message;
  if (Error err = parseMessage(text, message)) return err;
  return decodeValue(message, out);
}

}  // namespace

// ---------- the field tables, in declared order ----------

namespace {

// A row ties the wire key to the member; a member without a row is neither read nor written.
// Matching ignores case but not underscores, so "entityId" does not fill entity_id here.
template <>
struct Schema<LightDevice> {
  static constexpr std::string_view name = "LightDevice";
  static constexpr Field<LightDevice> fields[] = {
      F<&LightDevice::entity_id>("entity_id"),
      F<&LightDevice::device_name>("device_name"),
      F<&LightDevice::state>("state"),
  };
};

template <>
struct Schema<FreshAirDevice> {
  static constexpr std::string_view name = "FreshAirDevice";
  static constexpr Field<FreshAirDevice> fields[] = {
      F<&FreshAirDevice::entity_id>("entity_id"),
      F<&FreshAirDevice::device_name>("device_name"),
      F<&FreshAirDevice::state>("state"),
      F<&FreshAirDevice::fanMode>("fanMode"),
  };
};

template <>
struct Schema<SwitchNames1Col> {
  static constexpr std::string_view name = "SwitchNames1Col";
  static constexpr Field<SwitchNames1Col> fields[] = {F<&SwitchNames1Col::single>("single")};
};

template <>
struct Schema<SwitchNames2Col> {
  static constexpr std::string_view name = "SwitchNames2Col";
  static constexpr Field<SwitchNames2Col> fields[] = {
      F<&SwitchNames2Col::left>("left"),
      F<&SwitchNames2Col::right>("right"),
  };
};

template <>
struct Schema<SwitchNames3Col> {
  static constexpr std::string_view name = "SwitchNames3Col";
  static constexpr Field<SwitchNames3Col> fields[] = {
      F<&SwitchNames3Col::left>("left"),
      F<&SwitchNames3Col::middle>("middle"),
      F<&SwitchNames3Col::right>("right"),
  };
};

template <>
struct Schema<SwitchNames4Col> {
  static constexpr std::string_view name = "SwitchNames4Col";
  static constexpr Field<SwitchNames4Col> fields[] = {
      F<&SwitchNames4Col::first>("first"),
      F<&SwitchNames4Col::second>("second"),
      F<&SwitchNames4Col::third>("third"),
      F<&SwitchNames4Col::fourth>("fourth"),
  };
};

template <>
struct Schema<SwitchNames6Col> {
  static constexpr std::string_view name = "SwitchNames6Col";
  static constexpr Field<SwitchNames6Col> fields[] = {
      F<&SwitchNames6Col::first>("first"), F<&SwitchNames6Col::second>("second"),
      F<&SwitchNames6Col::third>("third"), F<&SwitchNames6Col::fourth>("fourth"),
      F<&SwitchNames6Col::fifth>("fifth"), F<&SwitchNames6Col::sixth>("sixth"),
  };
};

template <>
struct Schema<SwitchNames> {
  static constexpr std::string_view name = "SwitchNames";
  static constexpr Field<SwitchNames> fields[] = {
      F<&SwitchNames::col1>("col1"), F<&SwitchNames::col2>("col2"), F<&SwitchNames::col3>("col3"),
      F<&SwitchNames::col4>("col4"), F<&SwitchNames::col6>("col6"),
  };
};

template <>
struct Schema<ColSettings> {
  static constexpr std::string_view name = "ColSettings";
  static constexpr Field<ColSettings> fields[] = {
      F<&ColSettings::autoOnSwitches>("autoOnSwitches"),
      F<&ColSettings::autoOffSwitches>("autoOffSwitches"),
      F<&ColSettings::visibleSwitches>("visibleSwitches"),
      F<&ColSettings::controllableSwitches>("controllableSwitches"),
  };
};

template <>
struct Schema<RegisterAckCommand> {
  using R = RegisterAckCommand;
  static constexpr std::string_view name = "RegisterAckCommand";
  // The true flags set omitEmpty, which only the writers look at; reading treats these rows like
  // the others.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::result>("result"),
      F<&R::msg>("msg"),
      F<&R::roomNo>("roomNo", true),
      F<&R::roomName>("roomName", true),
      F<&R::minTemp>("minTemp"),
      F<&R::maxTemp>("maxTemp"),
      F<&R::currentSetTemp>("currentSetTemp", true),
      F<&R::allowControl>("allowControl"),
      F<&R::clientDisplayText>("clientDisplayText", true),
      F<&R::heatModeDisabled>("heatModeDisabled"),
      F<&R::fanOnlyDisabled>("fanOnlyDisabled"),
      F<&R::autoModeDisabled>("autoModeDisabled"),
      F<&R::dryModeDisabled>("dryModeDisabled"),
      F<&R::coolModeDisabled>("coolModeDisabled"),
      F<&R::lightEnabled>("lightEnabled"),
      F<&R::lightDevices>("lightDevices", true),
      F<&R::freshAirEnabled>("freshAirEnabled"),
      F<&R::freshAirDevices>("freshAirDevices", true),
      F<&R::switchNames>("switchNames", true),
      F<&R::col1>("col1", true),
      F<&R::col2>("col2", true),
      F<&R::col3>("col3", true),
      F<&R::col4>("col4", true),
      F<&R::col6>("col6", true),
      F<&R::lightOnlyMode>("lightOnlyMode"),
      F<&R::freshAirOnlyMode>("freshAirOnlyMode"),
      F<&R::hideMode>("hideMode"),
      F<&R::acDisabled>("acDisabled"),
      F<&R::supportName>("supportName", true),
      F<&R::supportPhone>("supportPhone", true),
      F<&R::hideSupportInfo>("hideSupportInfo", true),
  };
};

template <>
struct Schema<StatusPushCommand> {
  using R = StatusPushCommand;
  static constexpr std::string_view name = "StatusPushCommand";
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::roomNo>("roomNo"),
      F<&R::currentTemp>("currentTemp"),
      F<&R::setTemp>("setTemp"),
      F<&R::mode>("mode"),
      F<&R::fanSpeed>("fanSpeed"),
      F<&R::swingMode>("swingMode"),
      F<&R::swingModes>("swingModes"),
      F<&R::power>("power"),
      F<&R::minTemp>("minTemp"),
      F<&R::maxTemp>("maxTemp"),
      F<&R::allowClientControl>("allowClientControl"),
  };
};

template <>
struct Schema<FreshAirStatusPush> {
  using R = FreshAirStatusPush;
  static constexpr std::string_view name = "FreshAirStatusPush";
  // The key is entityId in this message, while the device records above use entity_id.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::entityId>("entityId"),
      F<&R::state>("state"),
      F<&R::fanMode>("fanMode"),
  };
};

// The five air-conditioner requests share their first four keys.
#define AC_REQUEST_HEAD(R)                                                       \
  F<&R::cmd>("cmd"), F<&R::requestId>("requestId"), F<&R::clientId>("clientId"), \
      F<&R::roomNo>("roomNo")

// Written as cmd, requestId, clientId, roomNo, direction, step. No row omits empty values, so a
// step of 0 or an empty string is still sent.
template <>
struct Schema<AdjustRequest> {
  using R = AdjustRequest;
  static constexpr std::string_view name = "AdjustRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::direction>("direction"),
                                        F<&R::step>("step")};
};

template <>
struct Schema<PowerRequest> {
  using R = PowerRequest;
  static constexpr std::string_view name = "PowerRequest";
  // An empty mode is left out here, whereas ModeRequest sends its mode even when empty.
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::power>("power"),
                                        F<&R::mode>("mode", true)};
};

template <>
struct Schema<ModeRequest> {
  using R = ModeRequest;
  static constexpr std::string_view name = "ModeRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::mode>("mode")};
};

template <>
struct Schema<FanRequest> {
  using R = FanRequest;
  static constexpr std::string_view name = "FanRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::fanSpeed>("fanSpeed")};
};

template <>
struct Schema<SwingRequest> {
  using R = SwingRequest;
  static constexpr std::string_view name = "SwingRequest";
  static constexpr Field<R> fields[] = {AC_REQUEST_HEAD(R), F<&R::swingMode>("swingMode")};
};

#undef AC_REQUEST_HEAD

template <>
struct Schema<LightControlRequest> {
  using R = LightControlRequest;
  static constexpr std::string_view name = "LightControlRequest";
  // With an empty requestId the result holds only cmd, entityId and action.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::requestId>("requestId", true),
      F<&R::entityId>("entityId"),
      F<&R::action>("action"),
  };
};

template <>
struct Schema<FreshAirControlRequest> {
  using R = FreshAirControlRequest;
  static constexpr std::string_view name = "FreshAirControlRequest";
  // Unlike the light request, an empty entityId is left out too; value is written even when empty.
  static constexpr Field<R> fields[] = {
      F<&R::cmd>("cmd"),
      F<&R::requestId>("requestId", true),
      F<&R::entityId>("entityId", true),
      F<&R::action>("action"),
      F<&R::value>("value"),
  };
};

}  // namespace

// The read() overloads take a document that is already parsed, so the one used for
// readBaseCommand() can serve again without a second parse.
Error read(const OrderedJSON& message, RegisterAckCommand& out) {
  return decodeValue(message, out);
}
Error read(const OrderedJSON& message, StatusPushCommand& out) { return decodeValue(message, out); }
Error read(const OrderedJSON& message, FreshAirStatusPush& out) {
  return decodeValue(message, out);
}
// The decode() overloads parse the text themselves and then follow the same path as read().
Error decode(std::string_view text, RegisterAckCommand& out) { return decodeText(text, out); }
Error decode(std::string_view text, StatusPushCommand& out) { return decodeText(text, out); }
Error decode(std::string_view text, FreshAirStatusPush& out) { return decodeText(text, out); }

// The JSON library finds these to_json() overloads by argument type when a request is converted to
// OrderedJSON. The assignment replaces whatever j held.
void to_json(OrderedJSON& j, const AdjustRequest& r) { j = writeRecord(r); }
void to_json(OrderedJSON& j, const PowerRequest& r) { j = writeRecord(r); }
void to_json(OrderedJSON& j, const ModeRequest& r) { j = writeRecord(r); }
void to_json(OrderedJSON& j, const FanRequest& r) { j = writeRecord(r); }
void to_json(OrderedJSON& j, const SwingRequest& r) { j = writeRecord(r); }
void to_json(OrderedJSON& j, const LightControlRequest& r) { j = writeRecord(r); }
void to_json(OrderedJSON& j, const FreshAirControlRequest& r) { j = writeRecord(r); }

// Without an indent argument dump() writes a single line with no spaces between tokens. It throws
// if a string is not valid UTF-8.
std::string encodeCompact(const OrderedJSON& value) { return value.dump(); }

}  // namespace types
