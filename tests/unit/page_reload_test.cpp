#include "platform/page_reload.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(PageReload, WaitsOfEndsInARow) {
  struct Case {
    const char* name;
    std::vector<milliseconds> ends;  // when each end happens, from the first
    std::vector<seconds> waits;      // the wait chosen for each
  };
  // Each reload happens `wait` after its end; an end within 60 s of the last reload waits longer.
  const std::vector<Case> cases = {
      {"the first end reloads at once", {milliseconds(0)}, {seconds(0)}},
      {"ends right after each reload double the wait up to 30 s",
       {milliseconds(0), milliseconds(100), milliseconds(1200), milliseconds(3300),
        milliseconds(7400), milliseconds(15500), milliseconds(31600), milliseconds(61700),
        milliseconds(91800)},
       {seconds(0), seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
        seconds(30), seconds(30)}},
      {"60 s after the reload is calm again",
       {milliseconds(0), milliseconds(60000)},
       {seconds(0), seconds(0)}},
      {"just under 60 s is not", {milliseconds(0), milliseconds(59999)}, {seconds(0), seconds(1)}},
      // The reload after the 1 s wait happened at 6 s: 65.9 s is under a minute after it.
      {"calm is counted from the reload, not from the end",
       {milliseconds(0), milliseconds(5000), milliseconds(65900), milliseconds(300000)},
       {seconds(0), seconds(1), seconds(2), seconds(0)}},
      {"a calm minute after a long streak starts over",
       {milliseconds(0), milliseconds(10), milliseconds(1020), milliseconds(3030),
        milliseconds(67030), milliseconds(67040)},
       {seconds(0), seconds(1), seconds(2), seconds(4), seconds(0), seconds(1)}},
  };
  const auto t0 = platform::page_reload::Clock::time_point() + seconds(1000);
  for (const auto& c : cases) {
    platform::page_reload::Backoff backoff;
    std::vector<seconds> got;
    for (const auto end : c.ends) got.push_back(backoff.next(t0 + end));
    EXPECT_EQ(got, c.waits) << c.name;
  }
}

TEST(PageReload, LongStreaksStayAtTheLongestWait) {
  EXPECT_EQ(platform::page_reload::waitFor(0), seconds(0));
  EXPECT_EQ(platform::page_reload::waitFor(6), seconds(30));
  EXPECT_EQ(platform::page_reload::waitFor(1'000'000), seconds(30));
}

}  // namespace
