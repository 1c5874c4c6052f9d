#include "net/identity.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <cstring>

#include "net/discovery.h"

namespace {

net::InterfaceAddress v4(const char* text, bool up = true, bool loopback = false) {
  net::InterfaceAddress a;
  a.up = up;
  a.loopback = loopback;
  a.family = net::AddressFamily::IPv4;
  const auto bytes = boost::asio::ip::make_address_v4(text).to_bytes();
  std::memcpy(a.bytes, bytes.data(), bytes.size());
  return a;
}

net::InterfaceAddress v6(const char* text) {
  net::InterfaceAddress a;
  a.up = true;
  a.family = net::AddressFamily::IPv6;
  const auto bytes = boost::asio::ip::make_address_v6(text).to_bytes();
  std::memcpy(a.bytes, bytes.data(), bytes.size());
  return a;
}

TEST(Identity, LocalAddressChoiceTable) {
  struct Case {
    const char* name;
    std::vector<net::InterfaceAddress> list;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"LAN range wins over an earlier other range",
       {v4("172.16.0.7"), v4("10.0.0.7")},
       "10.0.0.7"},
      {"only another range", {v4("172.16.0.7")}, "172.16.0.7"},
      {"first LAN match wins", {v4("10.1.2.3"), v4("192.168.1.23")}, "10.1.2.3"},
      {"nothing usable", {}, "127.0.0.1"},
      {"loopback interface and down interface skipped",
       {v4("192.168.9.9", true, true), v4("192.168.1.5", false), v4("169.254.3.4")},
       "169.254.3.4"},
      {"loopback address on a normal interface skipped", {v4("127.0.0.5")}, "127.0.0.1"},
      {"IPv4-mapped IPv6 counts as IPv4", {v6("fe80::1"), v6("::ffff:192.168.7.8")}, "192.168.7.8"},
      {"plain IPv6 ignored", {v6("2001:db8::1")}, "127.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::chooseLocalIP(c.list), c.expected) << c.name;
}

// The first two addresses differ in their subnet but give the same number, so it is not unique
// across subnets.
TEST(Identity, MachineNumberIsTheLastPart) {
  EXPECT_EQ(net::machineNoOf("192.168.1.23"), "23");
  EXPECT_EQ(net::machineNoOf("192.168.2.23"), "23");
  EXPECT_EQ(net::machineNoOf("127.0.0.1"), "1");
}

TEST(Discovery, RequestAndDestinations) {
  EXPECT_EQ(net::discoverRequest(), R"({"type":"DISCOVER","version":"1.0"})");
  EXPECT_EQ(net::discoverRequest().size(), 35u);
  EXPECT_EQ(
      net::discoveryDestinations("192.168.1.23"),
      (std::vector<std::string>{"127.0.0.1", "192.168.1.23", "255.255.255.255", "192.168.1.255"}));
  EXPECT_EQ(net::discoveryDestinations("127.0.0.1"),
            (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "255.255.255.255", "127.0.0.255"}));
}

TEST(Discovery, ReplyReadingTable) {
  struct Case {
    std::string bytes;
    std::string error;  // the start of the error's text; empty for none
    std::string type, ip;
    long long port;
  };
  const std::string parseError = "[json.exception.parse_error";
  const std::vector<Case> cases = {
      {R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":8080,"kolbrinName":"x"})", "",
       "RESPONSE", "192.168.1.5", 8080},
      {R"({"TYPE":"RESPONSE","ServerIP":"1.2.3.4","WSPORT":81,"extra":[1,2]})", "", "RESPONSE",
       "1.2.3.4", 81},
      {R"({"type":"RESPONSE","serverIp":"1.2.3.4","wsPort":"8080"})",
       "json: cannot read string into integer field wsPort", "RESPONSE", "1.2.3.4", 0},
      {R"({"type":"RESPONSE","serverIp":"1.2.3.4","wsPort":80.5})",
       "json: cannot read number 80.5 into integer field wsPort", "RESPONSE", "1.2.3.4", 0},
      {R"({"wsPort":9223372036854775808})",
       "json: cannot read number 9223372036854775808 into integer field wsPort", "", "", 0},
      // The first mismatch is reported, by the field's own name; the rest is still read.
      {R"({"TYPE":7,"serverIp":"1.2.3.4","WsPort":true,"wsport":81})",
       "json: cannot read number into string field type", "", "1.2.3.4", 81},
      {R"({"wsPort":-1,"serverIp":["x"]})", "json: cannot read array into string field serverIp",
       "", "", -1},
      {R"({"type":"RESPONSE","serverIp":null,"wsPort":80})", "", "RESPONSE", "", 80},
      {"null", "", "", "", 0},
      {R"(not json)", parseError, "", "", 0},
      {R"([1,2])", "discover reply is not a JSON object", "", "", 0},
      {R"({"type":"RESPONSE"} trailing)", parseError, "", "", 0},
  };
  for (const auto& c : cases) {
    const auto [r, err] = net::parseDiscoverResp(c.bytes);
    EXPECT_EQ(static_cast<bool>(err), !c.error.empty()) << c.bytes;
    EXPECT_TRUE(err.message().starts_with(c.error)) << c.bytes << " -> " << err.message();
    EXPECT_EQ(r.Type, c.type) << c.bytes;
    EXPECT_EQ(r.ServerIP, c.ip) << c.bytes;
    EXPECT_EQ(r.WsPort, c.port) << c.bytes;
  }
}

}  // namespace
