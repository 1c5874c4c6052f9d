// UDP discovery against a real responder on 127.0.0.1:57001. The test binary runs in a private
// network namespace of its own, so no datagram reaches the host's interfaces.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "config/config.h"
#include "logger/logger.h"
#include "net/discovery.h"
#include "net/identity.h"
#include "netns.h"

namespace {

using namespace std::chrono_literals;

// Receives datagrams on the discovery port and answers the first with the scripted replies.
class Responder {
 public:
  explicit Responder(std::vector<std::string> replies, const char* bindAddr = "127.0.0.1")
      : replies_(std::move(replies)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(57001);
    inet_pton(AF_INET, bindAddr, &a.sin_addr);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    thread_ = std::thread([this] { loop(); });
  }
  ~Responder() {
    stop();
    close(fd_);
  }
  bool bound() const { return bound_; }
  // Waits (at most 5 s) until `count` datagrams have come, then stops and also takes whatever else
  // is already queued, so an extra datagram is seen rather than missed.
  void receiveAtLeast(std::size_t count) {
    {
      std::unique_lock lock(mu_);
      arrived_.wait_for(lock, 5s, [&] { return requests_.size() >= count; });
    }
    stop();
  }
  // Stops, keeping what came (a sender's datagrams are queued by the time its send returns).
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    while (receive(MSG_DONTWAIT)) {
    }
  }
  std::vector<std::string> destinations() const {
    std::lock_guard lock(mu_);
    return destinations_;
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void loop() {
    const auto end = std::chrono::steady_clock::now() + 6s;  // bounded
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) receive(0);
    }
  }

  // Takes one datagram; false when none was there.
  bool receive(int flags) {
    char buf[4096], ctrl[256];
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    const ssize_t n = recvmsg(fd_, &msg, flags);
    if (n < 0) return false;
    std::lock_guard lock(mu_);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        const auto* info = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c));
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &info->ipi_addr, text, sizeof text);
        destinations_.push_back(text);
      }
    }
    requests_.emplace_back(buf, static_cast<std::size_t>(n));
    arrived_.notify_all();
    if (!answered_ && !(flags & MSG_DONTWAIT)) {
      answered_ = true;
      for (const auto& r : replies_) {
        sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
      }
    }
    return true;
  }

  std::vector<std::string> replies_;
  int fd_ = -1;
  bool bound_ = false;
  bool answered_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::string> destinations_, requests_;  // guarded by mu_
  std::thread thread_;
};

// Collects log lines for one test.
class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { logger::setOutputForTest(file_); }
  ~LogCapture() {
    logger::setOutputForTest(nullptr);
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

// A valid reply padded to 3000 bytes: too long for the receive buffer.
std::string oversized() {
  std::string s(3000, ' ');
  s.replace(0, 52, R"({"type":"RESPONSE","serverIp":"1.1.1.1","wsPort":1} )");
  return s;
}

TEST(UdpDiscover, RepliesTable) {
  ASSERT_TRUE(testnet::inPrivateNetns());
  struct Case {
    std::vector<std::string> replies;
    std::string host;
    int port;
    std::string error;  // part of the error text, empty for success
  };
  std::vector<Case> cases = {
      {{R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":8080,"kolbrinName":"x"})"},
       "192.168.1.5",
       8080,
       ""},
      {{R"({"type":"response","serverIp":"192.168.1.5","wsPort":8080})"},
       "",
       0,
       "bad discover resp: Type=response, IP=192.168.1.5, Port=8080"},
      {{R"({"type":"RESPONSE","serverIp":"","wsPort":8080})"},
       "",
       0,
       "bad discover resp: Type=RESPONSE, IP=, Port=8080"},
      {{R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":0})"},
       "",
       0,
       "bad discover resp: Type=RESPONSE, IP=192.168.1.5, Port=0"},
      {{R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":"8080"})"}, "", 0, "wsPort"},
      // Only the first datagram counts, even when a good one follows it.
      {{"not json", R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":8080})"},
       "",
       0,
       "parse"},
  };
  cases.push_back({{oversized()}, "", 0, "2048"});
  for (const auto& c : cases) {
    Responder responder(c.replies);
    ASSERT_TRUE(responder.bound());
    const auto r = net::udpDiscover();
    EXPECT_EQ(r.value.host, c.host) << c.replies[0].substr(0, 80);
    EXPECT_EQ(r.value.port, c.port) << c.replies[0].substr(0, 80);
    if (c.error.empty()) {
      EXPECT_FALSE(r.error) << r.error.message();
    } else {
      EXPECT_NE(r.error.message().find(c.error), std::string::npos) << r.error.message();
    }
  }
}

TEST(UdpDiscover, NoReplyEndsAtTheReceiveDeadline) {
  const auto start = std::chrono::steady_clock::now();
  const auto r = net::udpDiscover();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.error);
  EXPECT_NE(r.error.message().find("i/o timeout"), std::string::npos) << r.error.message();
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4500ms);
}

TEST(UdpDiscover, SendsTheRequestToEachDestinationInOrder) {
  std::string why;
  ASSERT_TRUE(testnet::addLanAddress("192.168.1.23/24", &why)) << why;
  EXPECT_EQ(net::getLocalIP(), "192.168.1.23");
  EXPECT_EQ(net::GetMachineNo(), "23");
  // Wildcard bind so datagrams to every local destination arrive; never answer, so all are seen.
  Responder responder({}, "0.0.0.0");
  ASSERT_TRUE(responder.bound());
  net::DiscoveryOptions fast;
  fast.receiveDeadline = 500ms;
  net::udpDiscover(fast);
  responder.receiveAtLeast(4);
  // The kernel hands a copy of each broadcast that went out to local sockets too; a broadcast
  // sent without SO_BROADCAST is refused and never shows up here.
  EXPECT_EQ(
      responder.destinations(),
      (std::vector<std::string>{"127.0.0.1", "192.168.1.23", "255.255.255.255", "192.168.1.255"}));
  for (const auto& req : responder.requests()) EXPECT_EQ(req, net::discoverRequest());
}

class DiscoverServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("disc-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    config::initAt((dir_ / "config.json").string());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(DiscoverServer, StoredAddressSendsNothing) {
  config::SetServerAddr("192.168.1.5", 8080);
  Responder responder({R"({"type":"RESPONSE","serverIp":"10.0.0.1","wsPort":1})"});
  LogCapture log;
  const auto a = net::discoverServer();
  EXPECT_EQ(a.host, "192.168.1.5");
  EXPECT_EQ(a.port, 8080);
  EXPECT_TRUE(a.fromConfig);
  responder.stop();  // anything sent by discoverServer is queued by now
  EXPECT_TRUE(responder.requests().empty());
  EXPECT_NE(log.text().find("msg=\"使用配置文件中的服务器地址: 192.168.1.5:8080\""),
            std::string::npos);
}

TEST_F(DiscoverServer, PortZeroFallsBackToUdpAndLogsEachStep) {
  config::SetServerAddr("192.168.1.5", 0);
  {
    Responder responder({R"({"type":"RESPONSE","serverIp":"127.0.0.1","wsPort":9001})"});
    LogCapture log;
    const auto a = net::discoverServer();
    EXPECT_EQ(a.host, "127.0.0.1");
    EXPECT_EQ(a.port, 9001);
    EXPECT_FALSE(a.fromConfig);
    const std::string text = log.text();
    EXPECT_NE(text.find("level=info msg=\"配置文件无服务器地址，尝试UDP发现...\""),
              std::string::npos);
    EXPECT_NE(
        text.find("level=info msg=\"UDP 响应: Type=RESPONSE, ServerIP=127.0.0.1, WsPort=9001\""),
        std::string::npos)
        << text;
  }
  {
    Responder responder({"{oops"});
    LogCapture log;
    const auto a = net::discoverServer();
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.port, 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("level=warning msg=\"UDP 响应解析失败: "), std::string::npos) << text;
    EXPECT_NE(text.find(", 原始数据: {oops\""), std::string::npos) << text;
    EXPECT_NE(text.find("level=warning msg=\"UDP发现失败: "), std::string::npos) << text;
  }
}

}  // namespace
