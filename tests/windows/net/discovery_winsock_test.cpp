// Discovery over Winsock: the core's UDP exchange against a responder on this machine, in the
// run's own namespace (loopback and 192.168.1.23/24).
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/discovery.h"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// Receives on the discovery port and answers each request with the next of its replies.
class Responder {
 public:
  explicit Responder(std::vector<std::string> replies, const char* address = "127.0.0.1")
      : socket_(ioc_), replies_(std::move(replies)) {
    boost::system::error_code ec;
    socket_.open(udp::v4(), ec);
    if (!ec) socket_.bind(udp::endpoint(asio::ip::make_address_v4(address), 57001), ec);
    if (!ec) socket_.non_blocking(true, ec);
    bound_ = !ec;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~Responder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool bound() const { return bound_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    std::size_t next = 0;
    while (!stop_) {
      char buf[4096];
      udp::endpoint from;
      boost::system::error_code ec;
      const std::size_t n = socket_.receive_from(asio::buffer(buf), from, 0, ec);
      if (ec) {  // nothing yet (or an ICMP error of an earlier reply)
        std::this_thread::sleep_for(5ms);
        continue;
      }
      {
        std::lock_guard lock(mu_);
        requests_.emplace_back(buf, n);
      }
      if (next < replies_.size()) socket_.send_to(asio::buffer(replies_[next++]), from, 0, ec);
    }
  }

  asio::io_context ioc_;
  udp::socket socket_;
  std::vector<std::string> replies_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

TEST(WinsockDiscovery, TheFirstReplyIsRead) {
  struct Case {
    std::vector<std::string> replies;
    std::string host;
    int port;
    std::string error;  // part of the error text, empty for success
  };
  const std::vector<Case> cases = {
      {{R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":8080,"kolbrinName":"x"})"},
       "192.168.1.5", 8080, ""},
      {{R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":0})"}, "", 0,
       "bad discover resp: Type=RESPONSE, IP=192.168.1.5, Port=0"},
      // A datagram larger than the 2048-byte buffer is refused whole, not cut.
      {{std::string(3000, ' ')}, "", 0, "datagram of 3000 bytes exceeds the 2048-byte buffer"},
  };
  for (const auto& c : cases) {
    Responder responder(c.replies);
    ASSERT_TRUE(responder.bound());
    const auto r = net::udpDiscover();
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
    if (c.error.empty()) {
      EXPECT_FALSE(r.error) << r.error.message();
    } else {
      EXPECT_NE(r.error.message().find(c.error), std::string::npos) << r.error.message();
    }
  }
}

// Every destination gets the 35-byte request: loopback, the LAN address, the limited broadcast
// and the subnet's broadcast, all of which reach a socket on the wildcard address here.
TEST(WinsockDiscovery, TheRequestGoesToEachDestination) {
  Responder responder({}, "0.0.0.0");
  ASSERT_TRUE(responder.bound());
  net::DiscoveryOptions fast;
  fast.receiveDeadline = 500ms;
  const auto r = net::udpDiscover(fast);
  EXPECT_NE(r.error.message().find("i/o timeout"), std::string::npos) << r.error.message();
  std::this_thread::sleep_for(100ms);
  const auto requests = responder.requests();
  EXPECT_EQ(requests.size(), 4u);
  for (const auto& req : requests) EXPECT_EQ(req, net::discoverRequest());
}

TEST(WinsockDiscovery, CancelEndsTheSearchAtOnce) {
  net::DiscoveryCancel cancel;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(200ms);
    cancel.cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto r = net::udpDiscover({}, &cancel);
  canceller.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "well before the 3 s deadline";
  EXPECT_TRUE(net::udpDiscover({}, &cancel).cancelled) << "a later search ends at once too";
}

}  // namespace
