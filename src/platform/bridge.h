#pragma once
// The page's way into the native side: bound methods reached by name with positional JSON
// arguments, and the texts that carry replies and events back. Everything crosses as data:
//   request  {"id": <any JSON>, "method": "Name", "args": [...]}
//   reply    {"kind":"reply","id":<id>,"ok":true,"result":<JSON>} | {...,"ok":false,"error":"text"}
//   event    {"kind":"event","name":"status-push","payload":<JSON>}
#include <climits>
#include <cmath>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace platform::bridge {

using json = nlohmann::json;

// A call's outcome: the result as JSON text when ok, else the error's text.
struct Outcome {
  bool ok = true;
  std::string text = "null";
};

inline Outcome failure(std::string text) { return {false, std::move(text)}; }

// Never throws on text that is not valid UTF-8: a reply always reaches the page.
inline std::string dumpJSON(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A method's result that may instead be an error: the error wins when set.
using ::Result;

using Method = std::function<Outcome(const json& args)>;
using Methods = std::map<std::string, Method, std::less<>>;

namespace detail {

template <typename T>
struct Arg;

template <>
struct Arg<std::string> {
  static constexpr const char* kind = "a string";
  static constexpr bool optional = false;
  static bool read(const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  }
};

template <>
struct Arg<bool> {
  static constexpr const char* kind = "a boolean";
  static constexpr bool optional = false;
  static bool read(const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  }
};

// A JavaScript number with no fraction that fits; 360.5 or 1e12 is refused, not truncated.
template <>
struct Arg<int> {
  static constexpr const char* kind = "an integer";
  static constexpr bool optional = false;
  static bool read(const json& v, int& out) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT_MAX)) return false;
        out = static_cast<int>(u);
        return true;
      }
      const auto i = v.get<std::int64_t>();
      if (i < INT_MIN || i > INT_MAX) return false;
      out = static_cast<int>(i);
      return true;
    }
    if (v.is_number_float()) {
      const double d = v.get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d || d < INT_MIN || d > INT_MAX) return false;
      out = static_cast<int>(d);
      return true;
    }
    return false;
  }
};

// null (or a missing trailing argument) means absent.
template <>
struct Arg<std::optional<std::string>> {
  static constexpr const char* kind = "a string or null";
  static constexpr bool optional = true;
  static bool read(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  }
};

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

template <typename R>
Outcome encode(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    return r.error ? failure(r.error.message()) : encode(std::move(r.value));
  } else if constexpr (std::is_same_v<T, Error>) {
    return r ? failure(r.message()) : Outcome{};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {true, r ? "true" : "false"};
  } else {
    return {true, dumpJSON(json(std::forward<R>(r)))};
  }
}

// How many leading parameters must be given: the trailing optional ones may be left out.
template <typename... A>
constexpr std::size_t requiredCount() {
  constexpr bool opt[] = {Arg<std::decay_t<A>>::optional..., false};
  std::size_t n = sizeof...(A);
  while (n > 0 && opt[n - 1]) --n;
  return n;
}

template <typename R, typename... A, std::size_t... I>
Method bindImpl(std::string name, std::function<R(A...)> fn, std::index_sequence<I...>) {
  return [name = std::move(name), fn = std::move(fn)](const json& args) -> Outcome {
    constexpr std::size_t n = sizeof...(A);
    constexpr std::size_t required = requiredCount<A...>();
    if (!args.is_array()) return failure(name + ": arguments must be a list");
    if (args.size() < required || args.size() > n) {
      const std::string expected =
          required == n ? std::to_string(n) : std::to_string(required) + " to " + std::to_string(n);
      return failure(name + ": expects " + expected + " argument" + (n == 1 ? "" : "s") + ", got " +
                     std::to_string(args.size()));
    }
    std::tuple<std::decay_t<A>...> values;
    std::string bad;
    // Reads every argument in order; the first that does not convert names the failure.
    const bool readAll = ([&] {
      using T = std::decay_t<A>;
      if (I >= args.size()) return true;  // a trailing optional left out stays empty
      if (Arg<T>::read(args[I], std::get<I>(values))) return true;
      bad = name + ": argument " + std::to_string(I + 1) + " must be " + Arg<T>::kind;
      return false;
    }() && ...);
    if (!readAll) return failure(bad);
    if constexpr (std::is_void_v<R>) {
      std::apply(fn, std::move(values));
      return Outcome{};
    } else {
      return encode(std::apply(fn, std::move(values)));
    }
  };
}

}  // namespace detail

// Wraps a function as a bound method: its arguments are checked against the parameter types
// (std::string, bool, int, std::optional<std::string>) before it runs, and its result
// (void, Error, bool, Result<T>, or anything nlohmann::json takes) becomes the reply.
template <typename F>
Method bind(std::string name, F fn) {
  std::function f(std::move(fn));
  return [&]<typename R, typename... A>(std::function<R(A...)>& g) {
    return detail::bindImpl(std::move(name), std::move(g), std::index_sequence_for<A...>{});
  }(f);
}

// A member function of `target` as a bound method (bind); `target` must outlive the method.
template <class T, class R, class... A>
Method bindMember(std::string name, T& target, R (T::*member)(A...)) {
  return bind(std::move(name), std::function<R(A...)>([&target, member](A... a) -> R {
                return (target.*member)(std::forward<A>(a)...);
              }));
}

struct Request {
  json id;
  std::string method;
  json args = json::array();
};

// A request nested deeper is refused unread: copying a JSON value recurses once per level (a page
// could overflow the stack with a long enough "[[[[..."), and no call's arguments come near this.
inline constexpr int kMaxRequestDepth = 32;

// Reads one request. Returns nothing when the text carries no usable id (no reply can reach the
// caller then); a request with an id but a malformed method or args gets the error in *bad.
inline std::optional<Request> parseRequest(std::string_view text, std::string* bad) {
  bool tooDeep = false;
  // Parts deeper than the limit are skipped, not built.
  json v = json::parse(
      text,
      [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth <= kMaxRequestDepth) return true;
        tooDeep = true;
        return false;
      },
      false);
  if (!v.is_object()) return std::nullopt;
  const auto id = v.find("id");
  if (id == v.end() || !(id->is_number() || id->is_string())) return std::nullopt;
  Request r;
  r.id = *id;
  const auto method = v.find("method");
  const auto args = v.find("args");
  if (tooDeep) {
    *bad = "malformed call: nested deeper than " + std::to_string(kMaxRequestDepth) + " levels";
  } else if (method == v.end() || !method->is_string()) {
    *bad = "malformed call: method must be a string";
  } else if (args != v.end() && !args->is_array() && !args->is_null()) {
    *bad = "malformed call: args must be a list";
  } else {
    r.method = method->get<std::string>();
    if (args != v.end() && args->is_array()) r.args = std::move(*args);
    bad->clear();
  }
  return r;
}

// Runs one call. Never throws: an exception inside a method becomes its error.
inline Outcome call(const Methods& methods, const Request& request) {
  const auto it = methods.find(request.method);
  if (it == methods.end()) return failure("unknown method \"" + request.method + "\"");
  try {
    return it->second(request.args);
  } catch (const std::exception& e) {
    return failure(request.method + ": " + e.what());
  } catch (...) {
    return failure(request.method + ": failed");
  }
}

inline std::string replyText(const json& id, const Outcome& outcome) {
  std::string s = R"({"kind":"reply","id":)" + dumpJSON(id);
  if (outcome.ok) {
    s += R"(,"ok":true,"result":)" + outcome.text;
  } else {
    s += R"(,"ok":false,"error":)" + dumpJSON(json(outcome.text));
  }
  s += "}";
  return s;
}

// What a shell does with one text from the page. A text without an id is dropped (nobody waits
// for an answer); a malformed call is answered at once; a call of one of the shell's own window
// methods runs here, on the window's thread, since they are quick and touch the window; any other
// call runs through spawn, on a task of its own. Every answer goes out through reply.
inline void route(std::string_view text, const Methods& windowMethods, const Methods& methods,
                  const std::function<void(std::function<void()>)>& spawn,
                  const std::function<void(std::string)>& reply) {
  std::string bad;
  auto request = parseRequest(text, &bad);
  if (!request) return;
  if (!bad.empty()) {
    reply(replyText(request->id, failure(bad)));
    return;
  }
  if (windowMethods.contains(request->method)) {
    reply(replyText(request->id, call(windowMethods, *request)));
    return;
  }
  // methods and reply outlive the shell's tasks (they belong to the shell's context).
  spawn([&methods, reply, r = std::move(*request)] { reply(replyText(r.id, call(methods, r))); });
}

// payloadJSON is one complete JSON value (net::encodePayload); it is spliced in as is.
inline std::string eventText(const std::string& name, const std::string& payloadJSON) {
  return R"({"kind":"event","name":)" + dumpJSON(json(name)) + R"(,"payload":)" +
         (payloadJSON.empty() ? std::string("null") : payloadJSON) + "}";
}

}  // namespace platform::bridge
