// The page's calls as the bridge receives them: each name reaches its method with the converted
// arguments, and a request too deep to copy safely still gets a clear refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bound_methods.h"
#include "platform/bridge.h"

namespace {

using platform::bridge::json;

// The page's table over a recorder: each call is noted as "Name(arg,...)".
struct Recorder {
  std::vector<std::string> calls;
  const platform::bridge::Methods methods =
      recordingMethods([this](const std::string& name, const json& args) {
        std::string call = name + "(";
        for (std::size_t i = 0; i < args.size(); ++i) {
          const json& a = args[i];
          call += (i ? "," : "") + (a.is_string()    ? a.get<std::string>()
                                    : a.is_boolean() ? std::string(a.get<bool>() ? "1" : "0")
                                    : a.is_null()    ? std::string("<none>")
                                                     : a.dump());
        }
        calls.push_back(call + ")");
      });
};

platform::bridge::Outcome callWith(const platform::bridge::Methods& methods,
                                   const std::string& text) {
  std::string bad;
  const auto r = platform::bridge::parseRequest(text, &bad);
  if (!r) return platform::bridge::failure("no request");
  return bad.empty() ? platform::bridge::call(methods, *r) : platform::bridge::failure(bad);
}

TEST(PageCalls, EachNameReachesItsMethod) {
  Recorder target;
  const platform::bridge::Methods& methods = target.methods;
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
  ASSERT_EQ(methods.size(), cases.size());
  for (const auto& [call, expected] : cases) {
    target.calls.clear();
    const auto o = callWith(methods, std::string(R"({"id":1,"method":)") + call + "}");
    EXPECT_TRUE(o.ok) << call << ": " << o.text;
    EXPECT_EQ(target.calls, std::vector<std::string>{expected}) << call;
  }
}

TEST(PageCalls, DeepRequestsAreRefusedWithAReply) {
  Recorder target;
  const platform::bridge::Methods& methods = target.methods;
  const auto nested = [](int depth) {
    return std::string(depth, '[') + "\"low\"" + std::string(depth, ']');
  };
  // Deep enough to overflow the stack when copied; refused before anything is copied.
  for (int depth : {platform::bridge::kMaxRequestDepth, 200000}) {
    const std::string text = R"({"id":7,"method":"SetFan","args":)" + nested(depth) + "}";
    std::string bad;
    const auto r = platform::bridge::parseRequest(text, &bad);
    ASSERT_TRUE(r) << depth;
    EXPECT_EQ(r->id, 7);
    EXPECT_EQ(bad, "malformed call: nested deeper than 32 levels") << depth;
  }
  // At the limit the call is read, and refused for its argument type only.
  const auto o = callWith(methods, R"({"id":7,"method":"SetFan","args":)" +
                                       nested(platform::bridge::kMaxRequestDepth - 1) + "}");
  EXPECT_EQ(o.text, "SetFan: argument 1 must be a string");
  EXPECT_TRUE(target.calls.empty());
}

}  // namespace
