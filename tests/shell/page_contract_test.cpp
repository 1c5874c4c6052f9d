// The page's facade (frontend/src/bridge.ts) and App's table are one contract: every method the
// table has, the facade calls by the same name with a number of arguments the method takes, and
// it calls nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "app.h"
#include "platform/bridge.h"

namespace {

struct Arity {
  std::size_t least = 0, most = 0;
};

// What each native method takes, read from its refusal of too many arguments.
std::map<std::string, Arity> nativeArities(const platform::bridge::Methods& methods) {
  std::map<std::string, Arity> out;
  const std::regex expects(R"(expects (\d+)(?: to (\d+))? arguments?, got)");
  for (const auto& [name, method] : methods) {
    const platform::bridge::Outcome o =
        method(platform::bridge::json::array({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    std::smatch m;
    EXPECT_TRUE(!o.ok && std::regex_search(o.text, m, expects)) << name << ": " << o.text;
    if (m.empty()) continue;
    const std::size_t least = std::stoul(m[1]);
    out[name] = {least, m[2].matched ? std::stoul(m[2]) : least};
  }
  return out;
}

// Each invoke('Name', a, b) of the facade, with the number of arguments it passes.
std::multimap<std::string, std::size_t> facadeCalls(const std::string& source) {
  std::multimap<std::string, std::size_t> out;
  const std::regex invoke(R"(invoke\('([^']+)'([^)]*)\))");
  for (std::sregex_iterator it(source.begin(), source.end(), invoke), end; it != end; ++it) {
    const std::string rest = (*it)[2];
    std::size_t args = 0;
    for (char c : rest) args += c == ',';
    out.emplace((*it)[1], args);
  }
  return out;
}

TEST(PageContract, FacadeCallsEveryMethodAsTheTableTakesIt) {
  std::ifstream file(SOURCE_DIR "/frontend/src/bridge.ts");
  ASSERT_TRUE(file) << "cannot read the facade";
  std::stringstream source;
  source << file.rdbuf();
  const auto calls = facadeCalls(source.str());
  ASSERT_FALSE(calls.empty()) << "no invoke('Name', ...) found in the facade";

  App app;
  const auto native = nativeArities(app.boundMethods());
  for (const auto& [name, args] : calls) {
    const auto it = native.find(name);
    if (it == native.end()) {
      ADD_FAILURE() << "the facade calls " << name << ", which the native table lacks";
      continue;
    }
    EXPECT_GE(args, it->second.least) << name;
    EXPECT_LE(args, it->second.most) << name;
  }
  for (const auto& [name, arity] : native) {
    EXPECT_TRUE(calls.contains(name)) << "the facade lacks " << name;
  }
}

}  // namespace
