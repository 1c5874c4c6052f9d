// Bound methods as the page reaches them: argument checking, results, replies and events.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app.h"
#include "platform/bridge.h"

namespace {

using platform::bridge::json;

// Takes a request text through the same steps for each test: parse, then call. No parsed request
// means there is no usable id, which is a test failure here. A request with an id but a bad shape
// comes back with its complaint in bad and turns into a failure outcome without reaching the
// table.
platform::bridge::Outcome callWith(const platform::bridge::Methods& methods,
                                   const std::string& requestText) {
  std::string bad;
  auto r = platform::bridge::parseRequest(requestText, &bad);
  EXPECT_TRUE(r);
  if (!r) return platform::bridge::failure("no request");
  if (!bad.empty()) return platform::bridge::failure(bad);
  return platform::bridge::call(methods, *r);
}

TEST(Bridge, WrongArgumentsFailWithoutRunning) {
  // Shared by all three methods and checked once after the loop, so it shows that no case got as
  // far as running its method.
  int runs = 0;
  platform::bridge::Methods m;
  // bind takes the number and types of the arguments from the lambda's signature. A trailing
  // std::optional may be left out, which is why Power's message says "1 to 2 arguments".
  m["Size"] = platform::bridge::bind("Size", [&](int, int) { ++runs; });
  m["Flag"] = platform::bridge::bind("Flag", [&](bool) { ++runs; });
  m["Power"] = platform::bridge::bind(
      "Power", [&](const std::string&, const std::optional<std::string>&) { ++runs; });
  // Numbers must be whole and fit an int: 600.5 fails on the first count and 1e12 on the second,
  // being above 2147483647. Nothing is converted between types, so "530" is no integer and 1 is no
  // boolean.
  struct Case {
    const char* request;
    const char* error;
  } cases[] = {
      {R"({"id":1,"method":"Size","args":[530]})", "Size: expects 2 arguments, got 1"},
      {R"({"id":1,"method":"Size","args":[530,600,1]})", "Size: expects 2 arguments, got 3"},
      {R"({"id":1,"method":"Size","args":["530",600]})", "Size: argument 1 must be an integer"},
      {R"({"id":1,"method":"Size","args":[530,600.5]})", "Size: argument 2 must be an integer"},
      {R"({"id":1,"method":"Size","args":[530,1e12]})", "Size: argument 2 must be an integer"},
      {R"({"id":1,"method":"Size","args":[530,null]})", "Size: argument 2 must be an integer"},
      {R"({"id":1,"method":"Flag","args":[1]})", "Flag: argument 1 must be a boolean"},
      {R"({"id":1,"method":"Flag","args":["true"]})", "Flag: argument 1 must be a boolean"},
      {R"({"id":1,"method":"Power","args":[]})", "Power: expects 1 to 2 arguments, got 0"},
      {R"({"id":1,"method":"Power","args":["on",3]})",
       "Power: argument 2 must be a string or null"},
      {R"({"id":1,"method":"Nope","args":[]})", "unknown method \"Nope\""},
      {R"({"id":1,"method":7,"args":[]})", "malformed call: method must be a string"},
      {R"({"id":1,"method":"Size","args":{"w":1}})", "malformed call: args must be a list"},
  };
  for (const auto& c : cases) {
    const platform::bridge::Outcome o = callWith(m, c.request);
    EXPECT_FALSE(o.ok) << c.request;
    EXPECT_EQ(o.text, c.error) << c.request;
  }
  EXPECT_EQ(runs, 0);
}

TEST(Bridge, ArgumentsAndResultsConvert) {
  platform::bridge::Methods m;
  // Starts with a text that no request sends, so finding it empty later proves that the method ran
  // and stored an absent mode.
  std::optional<std::string> seenMode = "unset";
  m["Power"] = platform::bridge::bind(
      "Power", [&](const std::string&, const std::optional<std::string>& mode) {
        seenMode = mode;
        return Error();
      });
  // A returned Error with text makes the call fail with that text, while the empty Error() of
  // Power above counts as success with the result "null".
  m["Fail"] = platform::bridge::bind("Fail", [] { return Error("not connected"); });
  m["Size"] = platform::bridge::bind("Size", [](int w, int h) { return json{{"w", w}, {"h", h}}; });
  m["Yes"] = platform::bridge::bind("Yes", [] { return true; });
  m["Nothing"] = platform::bridge::bind("Nothing", [] {});
  // The exception must not leave call(): it becomes a failure whose text is the method's name
  // followed by what().
  m["Throws"] =
      platform::bridge::bind("Throws", []() -> bool { throw std::runtime_error("boom"); });

  auto ok = callWith(m, R"({"id":1,"method":"Power","args":["off",null]})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "null");
  EXPECT_EQ(seenMode, std::nullopt);
  callWith(m, R"({"id":1,"method":"Power","args":["on","cool"]})");
  EXPECT_EQ(seenMode, "cool");
  seenMode = "unset";
  callWith(m, R"({"id":1,"method":"Power","args":["off"]})");
  EXPECT_EQ(seenMode, std::nullopt) << "a left-out trailing optional is absent";

  // This request has no args at all, which counts as an empty list.
  const auto fail = callWith(m, R"({"id":1,"method":"Fail"})");
  EXPECT_FALSE(fail.ok);
  EXPECT_EQ(fail.text, "not connected");
  // 530.0 is accepted as an integer because it has no fraction, and comes back as 530. The result
  // is JSON text with its keys sorted, hence h before w.
  EXPECT_EQ(callWith(m, R"({"id":1,"method":"Size","args":[530.0,600]})").text,
            R"({"h":600,"w":530})");
  EXPECT_EQ(callWith(m, R"({"id":1,"method":"Yes","args":[]})").text, "true");
  EXPECT_EQ(callWith(m, R"({"id":1,"method":"Nothing","args":[]})").text, "null");
  const auto thrown = callWith(m, R"({"id":1,"method":"Throws","args":[]})");
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.text, "Throws: boom");
}

TEST(Bridge, RequestsWithoutUsableIdGetNoReply) {
  std::string bad;
  // Without an id that can be sent back, a reply could not be matched to its call, so parsing
  // returns nothing. The cases are empty text, text that is not JSON, JSON that is not an object,
  // a missing id and an id that is itself an object.
  for (const char* text : {"", "not json", "[1,2]", R"({"method":"GetVersion"})",
                           R"({"id":{"a":1},"method":"GetVersion"})"}) {
    EXPECT_FALSE(platform::bridge::parseRequest(text, &bad)) << text;
  }
}

TEST(Bridge, RepliesAndEventsAreOneJSONValue) {
  // The result is given as JSON text and must end up in the reply as a nested object, not as a
  // quoted string.
  const json reply = json::parse(platform::bridge::replyText(7, {true, R"({"version":"1.0.0"})"}));
  EXPECT_EQ(reply,
            json::parse(R"({"kind":"reply","id":7,"ok":true,"result":{"version":"1.0.0"}})"));
  // Error text with quotes, a closing tag and bytes that are not UTF-8 stays data.
  const std::string nasty = "\"</script>\xff";
  // The id is a string this time and a number above; both have to come back with their type
  // unchanged.
  const json failed =
      json::parse(platform::bridge::replyText("p1", platform::bridge::failure(nasty)));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["id"], "p1");
  // The byte 0xff cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD. The
  // quote and the tag come back unaltered after parsing.
  EXPECT_EQ(failed["error"], "\"</script>\xef\xbf\xbd");

  const json event = json::parse(
      platform::bridge::eventText("status-push", R"({"cmd":"AC_STATUS_PUSH","minTemp":16.5})"));
  EXPECT_EQ(event["kind"], "event");
  EXPECT_EQ(event["name"], "status-push");
  EXPECT_EQ(event["payload"]["minTemp"], 16.5);
  // A payload of "null" becomes a JSON null, not the four-letter text.
  EXPECT_TRUE(
      json::parse(platform::bridge::eventText("connection-lost", "null"))["payload"].is_null());
}

// App's table: what works before start-up (its names are the facade's: page_contract_test.cpp).
TEST(AppMethods, TableAndResultsBeforeStartup) {
  // No context is set on this App, which is what "before start-up" means here. The two window
  // operations are replaced by counters, so a call that got through would be noticed.
  App app;
  int resized = 0, quits = 0;
  app.windowOps.setSize = [&](platform::shell::Context*, int, int) { ++resized; };
  app.windowOps.quit = [&](platform::shell::Context*) { ++quits; };
  const platform::bridge::Methods m = app.boundMethods();

  EXPECT_EQ(json::parse(callWith(m, R"({"id":1,"method":"GetVersion","args":[]})").text),
            json::parse(R"({"version":"1.0.0","versionCode":10000})"));
  EXPECT_EQ(callWith(m, R"({"id":1,"method":"IsWindowHidden","args":[]})").text, "false");
  EXPECT_TRUE(
      json::parse(callWith(m, R"({"id":1,"method":"GetConfig","args":[]})").text)["machineNo"]
          .is_string());

  // Calls that need the server link fail clearly before start-up; window calls do nothing.
  for (const char* request : {R"({"id":1,"method":"GetConnectionStatus","args":[]})",
                              R"({"id":1,"method":"AdjustTemp","args":["up"]})",
                              R"({"id":1,"method":"TogglePower","args":["off",null]})",
                              R"({"id":1,"method":"ControlLight","args":["light.a","on"]})"}) {
    const auto o = callWith(m, request);
    EXPECT_FALSE(o.ok) << request;
    EXPECT_EQ(o.text, "the application has not started yet") << request;
  }
  // Succeeding and having an effect are separate: these calls report ok, and the check after them
  // shows that neither counter moved.
  EXPECT_TRUE(callWith(m, R"({"id":1,"method":"SetWindowWidth","args":[530]})").ok);
  EXPECT_TRUE(callWith(m, R"({"id":1,"method":"Close","args":[]})").ok);
  EXPECT_EQ(resized + quits, 0);
}

TEST(AppMethods, WindowCallsAfterStartup) {
  App app;
  std::vector<std::pair<int, int>> sizes;
  int quits = 0;
  app.windowOps.setSize = [&](platform::shell::Context*, int w, int h) {
    sizes.emplace_back(w, h);
  };
  app.windowOps.quit = [&](platform::shell::Context*) { ++quits; };
  // Gives the App a context that is not null, and with that its window calls go through. The
  // pointer is really the App's own address, which works because the lambdas above ignore it; an
  // operation that used the context would break.
  app.setContextForTest(reinterpret_cast<platform::shell::Context*>(&app));
  app.SetWindowWidth(530);
  app.SetWindowSize(320, 70);
  // SetWindowWidth is given a width alone and the height of 600 is filled in, so the first pair is
  // 530 by 600. The second passes both numbers on unchanged.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{530, 600}, {320, 70}}))
      << "passed on as asked; the shell clamps";
  // Closing twice asks to quit twice: repeated calls are passed on and not merged.
  app.Close();
  app.Close();
  EXPECT_EQ(quits, 2);
}

}  // namespace
