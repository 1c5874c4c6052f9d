#pragma once
// One generic reader and writer for every record, driven by a field table per record: the wire
// records (records.cpp), the discovery reply and config.json each give their table beside them.
//
// Reading: keys match exactly, else without regard to ASCII case, in document order, so of two
// keys naming one field the later one counts; unknown keys are ignored; a missing key or a null
// leaves the field as it is; a value of the wrong JSON type is not taken, the rest is still read,
// and the first such mismatch is the reading's error, worded by the reading's rules.
// Writing: declared key order; a key marked "omitted when empty" is left out when empty.
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "types/fold.h"

namespace types::fields {

using OrderedJSON = nlohmann::ordered_json;

// A value of the wrong JSON type: what came, and the field that wanted `want` ("string", "int",
// "float64", "bool", "list" or a record's name). `field` is empty for the record itself.
struct Mismatch {
  const OrderedJSON& got;
  std::string_view record;
  std::string_view field;
  std::string_view want;
};

// "number 16.5" for a number, else the JSON type's name.
inline std::string valueKind(const OrderedJSON& v) {
  return v.is_number() ? "number " + v.dump() : std::string(v.type_name());
}

inline std::string explainMismatch(const Mismatch& m) {
  return "json: cannot read " + valueKind(m.got) + " into field " + std::string(m.record) + "." +
         std::string(m.field) + " of type " + std::string(m.want);
}

// What one reading does with a mismatch: the error's wording, and whether the field is emptied
// (rather than keeping what an earlier key of the same name gave it).
struct Rules {
  std::string (*explain)(const Mismatch&) = explainMismatch;
  bool clearMismatched = false;
};

// The first mismatch of one reading, with where it happened.
struct Ctx {
  Rules rules;
  std::string error;
  std::string_view record;
  std::string_view field;

  bool mismatch(const OrderedJSON& v, std::string_view want) {
    if (error.empty()) error = rules.explain({v, record, field, want});
    return false;
  }
};

template <class R>
struct Field {
  std::string_view key;
  void (*read)(R&, const OrderedJSON&, Ctx&);
  void (*write)(const R&, OrderedJSON&, std::string_view key, bool omitEmpty);
  bool omitEmpty;
};

// The name and field table of each record, specialised beside the record.
template <class R>
struct Schema;

template <class R>
concept Record = requires {
  Schema<R>::fields;
};

// ---- reading one value by the C++ type of its field; false when the JSON kind did not fit ----

inline bool readValue(std::string& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_string()) return c.mismatch(v, "string");
  out = v.get_ref<const std::string&>();
  return true;
}

// Integers only, in the field's range: a fraction or an exponent (which the parser gives as a
// float) does not fit.
template <std::signed_integral I>
bool readValue(I& out, const OrderedJSON& v, Ctx& c) {
  using Limits = std::numeric_limits<I>;
  bool fits = false;
  if (v.is_number_unsigned()) {
    fits = v.get<std::uint64_t>() <= static_cast<std::uint64_t>(Limits::max());
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    fits = n >= Limits::min() && n <= Limits::max();
  }
  if (!fits) return c.mismatch(v, "int");
  out = static_cast<I>(v.get<std::int64_t>());
  return true;
}

inline bool readValue(double& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_number()) return c.mismatch(v, "float64");
  out = v.get<double>();
  return true;
}

inline bool readValue(bool& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_boolean()) return c.mismatch(v, "bool");
  out = v.get<bool>();
  return true;
}

template <Record R>
bool readValue(R& out, const OrderedJSON& v, Ctx& c);

// Element by element: an element of the wrong kind stays at its default, the rest is read.
template <class T>
bool readValue(std::vector<T>& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_array()) return c.mismatch(v, "list");
  out.clear();
  out.reserve(v.size());
  for (const auto& element : v) {
    T item{};
    if (!element.is_null()) readValue(item, element, c);
    out.push_back(std::move(item));
  }
  return true;
}

template <class T>
bool readValue(std::optional<T>& out, const OrderedJSON& v, Ctx& c) {
  T item{};
  if (!readValue(item, v, c)) return false;
  out = std::move(item);
  return true;
}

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

template <Record R>
bool readValue(R& out, const OrderedJSON& v, Ctx& c) {
  if (!v.is_object()) return c.mismatch(v, Schema<R>::name);
  const auto outer = c;
  for (const auto& [key, value] : v.get_ref<const OrderedJSON::object_t&>()) {
    const Field<R>* f = findField<R>(key);
    if (f == nullptr || value.is_null()) continue;
    c.record = Schema<R>::name;
    c.field = f->key;
    f->read(out, value, c);
  }
  c.record = outer.record;
  c.field = outer.field;
  return true;
}

// ---- writing ----

inline void writeValue(OrderedJSON& j, std::string_view key, const std::string& v, bool omitEmpty) {
  if (omitEmpty && v.empty()) return;
  j.emplace(std::string(key), v);
}
inline void writeValue(OrderedJSON& j, std::string_view key, std::int64_t v, bool omitEmpty) {
  if (omitEmpty && v == 0) return;
  j.emplace(std::string(key), v);
}

template <class T>
concept Writable = std::same_as<T, std::string> || std::same_as<T, std::int64_t>;

template <auto M>
struct MemberOf;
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
  Field<R> f{key,
             [](R& r, const OrderedJSON& v, Ctx& c) {
               if (!readValue(r.*M, v, c) && c.rules.clearMismatched) r.*M = T{};
             },
             nullptr, omitEmpty};
  if constexpr (Writable<T>) {
    f.write = [](const R& r, OrderedJSON& j, std::string_view k, bool omit) {
      writeValue(j, k, r.*M, omit);
    };
  }
  return f;
}

// ---- whole records ----

// A null reads as all defaults; on a mismatch the value holds what could be read.
template <Record R>
Result<R> read(const OrderedJSON& value, Rules rules = {}) {
  Result<R> out;
  if (value.is_null()) return out;
  Ctx c{rules, {}, Schema<R>::name, {}};
  readValue(out.value, value, c);
  if (!c.error.empty()) out.error = Error(std::move(c.error));
  return out;
}

template <Record R>
OrderedJSON write(const R& r) {
  OrderedJSON j = OrderedJSON::object();
  for (const auto& f : Schema<R>::fields) f.write(r, j, f.key, f.omitEmpty);
  return j;
}

}  // namespace types::fields
