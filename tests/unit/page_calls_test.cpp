// The page's calls as the bridge receives them: each name reaches its method with the converted
// arguments, and a request too deep to copy safely still gets a clear refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound_methods.h"
#include "platform/bridge.h"

namespace {

using bridge::json;

// Records each call as "Name(arg,...)".
class Recorder final : public BoundMethods {
 public:
  // The test clears this before each case, so what it holds afterwards comes from that one
  // request.
  std::vector<std::string> calls;

  Error AdjustTemp(const std::string& d) override { return log("AdjustTemp(" + d + ")"); }
  void Close() override { log("Close()"); }
  Error ControlFreshAir(const std::string& id, const std::string& a,
                        const std::string& v) override {
    return log("ControlFreshAir(" + id + "," + a + "," + v + ")");
  }
  Error ControlLight(const std::string& id, const std::string& a) override {
    return log("ControlLight(" + id + "," + a + ")");
  }
  // The comma operator records the call first, drops the Error that log returns, and gives back
  // the value on its right. The other getters that return a value do the same.
  net::Value GetConfig() override { return log("GetConfig()"), net::Value::object(); }
  bridge::Result<net::Value> GetConnectionStatus() override {
    return log("GetConnectionStatus()"), bridge::Result<net::Value>{};
  }
  bool GetHasHandledStartup() override { return log("GetHasHandledStartup()"), true; }
  net::Value GetVersion() override { return log("GetVersion()"), net::Value::object(); }
  bool IsWindowHidden() override { return log("IsWindowHidden()"), false; }
  Error SetFan(const std::string& s) override { return log("SetFan(" + s + ")"); }
  void SetHasHandledStartup(bool f) override {
    // Flags are recorded as 1 or 0, so a flag converted the wrong way round shows up in the text.
    log(f ? "SetHasHandledStartup(1)" : "SetHasHandledStartup(0)");
  }
  void SetHideMode(bool f) override { log(f ? "SetHideMode(1)" : "SetHideMode(0)"); }
  Error SetMode(const std::string& m) override { return log("SetMode(" + m + ")"); }
  Error SetSwing(const std::string& s) override { return log("SetSwing(" + s + ")"); }
  void SetWindowSize(int w, int h) override {
    log("SetWindowSize(" + std::to_string(w) + "," + std::to_string(h) + ")");
  }
  void SetWindowWidth(int w) override { log("SetWindowWidth(" + std::to_string(w) + ")"); }
  void ShowWindow() override { log("ShowWindow()"); }
  Error TogglePower(const std::string& p, const std::optional<std::string>& m) override {
    return log("TogglePower(" + p + "," + m.value_or("<none>") + ")");
  }

 private:
  // Returns a default Error, which counts as success. That lets the methods returning Error record
  // and answer in one expression, and the test can then expect ok for them.
  Error log(std::string call) {
    calls.push_back(std::move(call));
    return {};
  }
};

// Takes a request's text through parsing and dispatch. Text that gives no request fails with "no
// request"; a request that was read but found bad fails with the parser's own reason, and no
// method is called; only a good one reaches bridge::call.
bridge::Outcome callWith(const bridge::Methods& methods, const std::string& text) {
  std::string bad;
  const auto r = bridge::parseRequest(text, &bad);
  if (!r) return bridge::failure("no request");
  return bad.empty() ? bridge::call(methods, *r) : bridge::failure(bad);
}

TEST(PageCalls, EachNameReachesItsMethod) {
  Recorder target;
  const bridge::Methods methods = bindMethods(target);
  // Each first item is a piece of JSON, the method's name followed by its args, which the loop
  // completes into a request. The second is the one record expected from it.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"("AdjustTemp","args":["up"])", "AdjustTemp(up)"},
      {R"("Close","args":[])", "Close()"},
      {R"("ControlFreshAir","args":["fa.1","fan","high"])", "ControlFreshAir(fa.1,fan,high)"},
      {R"("ControlLight","args":["l.1","turn_on"])", "ControlLight(l.1,turn_on)"},
      {R"("GetConfig","args":[])", "GetConfig()"},
      {R"("GetConnectionStatus","args":[])", "GetConnectionStatus()"},
      {R"("GetHasHandledStartup","args":[])", "GetHasHandledStartup()"},
      {R"("GetVersion","args":[])", "GetVersion()"},
      {R"("IsWindowHidden","args":[])", "IsWindowHidden()"},
      {R"("SetFan","args":["low"])", "SetFan(low)"},
      {R"("SetHasHandledStartup","args":[true])", "SetHasHandledStartup(1)"},
      {R"("SetHideMode","args":[false])", "SetHideMode(0)"},
      {R"("SetMode","args":["cool"])", "SetMode(cool)"},
      {R"("SetSwing","args":["off"])", "SetSwing(off)"},
      {R"("SetWindowSize","args":[320,480])", "SetWindowSize(320,480)"},
      {R"("SetWindowWidth","args":[530])", "SetWindowWidth(530)"},
      {R"("ShowWindow","args":[])", "ShowWindow()"},
      {R"("TogglePower","args":["off",null])", "TogglePower(off,<none>)"},
  };
  // Equal sizes mean that a newly bound method fails here until it gets a case of its own.
  ASSERT_EQ(methods.size(), cases.size());
  for (const auto& [call, expected] : cases) {
    target.calls.clear();
    // For SetFan the finished text is {"id":1,"method":"SetFan","args":["low"]}.
    const auto o = callWith(methods, std::string(R"({"id":1,"method":)") + call + "}");
    EXPECT_TRUE(o.ok) << call << ": " << o.text;
    // Comparing the whole list also catches a method called twice or a second one called along
    // with it.
    EXPECT_EQ(target.calls, std::vector<std::string>{expected}) << call;
  }
}

TEST(PageCalls, DeepRequestsAreRefusedWithAReply) {
  Recorder target;
  const bridge::Methods methods = bindMethods(target);
  // Wraps the string "low" in the given number of arrays: nested(2) is [["low"]].
  const auto nested = [](int depth) {
    return std::string(depth, '[') + "\"low\"" + std::string(depth, ']');
  };
  // Deep enough to overflow the stack when copied; refused before anything is copied.
  for (int depth : {bridge::kMaxRequestDepth, 200000}) {
    // The request's own object counts as a level too. With the limit of 32 named in the message,
    // 32 arrays inside it make 33 levels, one too many.
    const std::string text = R"({"id":7,"method":"SetFan","args":)" + nested(depth) + "}";
    std::string bad;
    const auto r = bridge::parseRequest(text, &bad);
    // A request still comes back although it is refused, and it carries its id, so the refusal can
    // be matched to the call that caused it.
    ASSERT_TRUE(r) << depth;
    EXPECT_EQ(r->id, 7);
    EXPECT_EQ(bad, "malformed call: nested deeper than 32 levels") << depth;
  }
  // At the limit the call is read, and refused for its argument type only.
  const auto o = callWith(
      methods, R"({"id":7,"method":"SetFan","args":)" + nested(bridge::kMaxRequestDepth - 1) + "}");
  // 31 arrays and the object make exactly 32 levels, so parsing succeeds. The outermost array is
  // the argument list, and its first item is another array where SetFan needs a string.
  EXPECT_EQ(o.text, "SetFan: argument 1 must be a string");
  // The argument's type is checked before the method runs, so nothing was recorded.
  EXPECT_TRUE(target.calls.empty());
}

}  // namespace
