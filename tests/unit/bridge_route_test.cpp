// Where a shell sends each text from the page: the window's own methods on the calling (window)
// thread, every other call onto a task, malformed calls answered at once, texts without an id
// dropped. Both shells route through this one function.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/bridge.h"

namespace {

struct Routed {
  std::vector<std::string> replies;            // in the order they were sent
  std::vector<std::function<void()>> spawned;  // tasks not yet run
};

void route(Routed& out, const platform::bridge::Methods& window,
           const platform::bridge::Methods& methods, const std::string& text) {
  platform::bridge::route(
      text, window, methods, [&](std::function<void()> task) { out.spawned.push_back(task); },
      [&](std::string reply) { out.replies.push_back(std::move(reply)); });
}

TEST(BridgeRoute, EachTextGoesWhereItBelongs) {
  int windowRuns = 0, taskRuns = 0;
  platform::bridge::Methods window;
  window["runtime.WindowGetPosition"] =
      platform::bridge::bind("runtime.WindowGetPosition", [&]() -> platform::bridge::json {
        ++windowRuns;
        return {{"x", 5}, {"y", 6}};
      });
  platform::bridge::Methods methods;
  methods["AdjustTemp"] = platform::bridge::bind("AdjustTemp", [&](const std::string& d) {
    ++taskRuns;
    return d == "up" ? Error() : Error("bad direction");
  });

  struct Case {
    const char* text;
    const char* replyNow;    // answered before routing returns, or null
    const char* replyLater;  // answered by the spawned task, or null
  } cases[] = {
      {R"({"id":1,"method":"runtime.WindowGetPosition","args":[]})",
       R"({"kind":"reply","id":1,"ok":true,"result":{"x":5,"y":6}})", nullptr},
      {R"({"id":2,"method":"AdjustTemp","args":["up"]})", nullptr,
       R"({"kind":"reply","id":2,"ok":true,"result":null})"},
      {R"({"id":"s","method":"AdjustTemp","args":["down"]})", nullptr,
       R"({"kind":"reply","id":"s","ok":false,"error":"bad direction"})"},
      {R"({"id":3,"method":"Nope"})", nullptr,
       R"({"kind":"reply","id":3,"ok":false,"error":"unknown method \"Nope\""})"},
      {R"({"id":4,"method":["AdjustTemp"]})",
       R"({"kind":"reply","id":4,"ok":false,"error":"malformed call: method must be a string"})",
       nullptr},
      {R"({"method":"AdjustTemp","args":["up"]})", nullptr, nullptr},
      {R"(not json)", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Routed out;
    route(out, window, methods, c.text);
    if (c.replyNow) {
      ASSERT_EQ(out.replies.size(), 1u) << c.text;
      EXPECT_EQ(out.replies[0], c.replyNow) << c.text;
    } else {
      EXPECT_TRUE(out.replies.empty()) << c.text;
    }
    ASSERT_EQ(out.spawned.size(), c.replyLater ? 1u : 0u) << c.text;
    if (!c.replyLater) continue;
    out.spawned[0]();
    ASSERT_EQ(out.replies.size(), 1u) << c.text;
    EXPECT_EQ(out.replies[0], c.replyLater) << c.text;
  }
  EXPECT_EQ(windowRuns, 1);
  EXPECT_EQ(taskRuns, 2);
}

}  // namespace
