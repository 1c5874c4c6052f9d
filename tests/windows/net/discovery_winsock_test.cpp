// Discovery over Winsock: the core's UDP exchange against a responder on this machine, in the
// run's own namespace (loopback and 192.168.1.23/24).
#include <gtest/gtest.h>
// Winsock's own headers, before anything that includes windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
// clang-format on

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/discovery.h"
#include "netns.h"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// Receives on the discovery port and answers each request with the next of its replies.
class Responder {
 public:
  explicit Responder(std::vector<std::string> replies)
      : socket_(ioc_), replies_(std::move(replies)) {
    boost::system::error_code ec;
    socket_.open(udp::v4(), ec);
    if (!ec) socket_.bind(udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 57001), ec);
    if (!ec) socket_.non_blocking(true, ec);
    bound_ = !ec;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~Responder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool bound() const { return bound_; }

 private:
  void serve() {
    std::size_t next = 0;
    while (!stop_) {
      char buf[4096];
      udp::endpoint from;
      boost::system::error_code ec;
      socket_.receive_from(asio::buffer(buf), from, 0, ec);
      if (ec) {  // nothing yet (or an ICMP error of an earlier reply)
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (next < replies_.size()) socket_.send_to(asio::buffer(replies_[next++]), from, 0, ec);
    }
  }

  asio::io_context ioc_;
  udp::socket socket_;
  std::vector<std::string> replies_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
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
       "192.168.1.5",
       8080,
       ""},
      {{R"({"type":"RESPONSE","serverIp":"192.168.1.5","wsPort":0})"},
       "",
       0,
       "bad discover resp: Type=RESPONSE, IP=192.168.1.5, Port=0"},
      // A datagram larger than the 2048-byte buffer is refused whole, not cut.
      {{std::string(3000, ' ')}, "", 0, "datagram of 3000 bytes exceeds the 2048-byte buffer"},
  };
  for (const auto& c : cases) {
    Responder responder(c.replies);
    ASSERT_TRUE(responder.bound());
    const auto r = net::udpDiscover();
    EXPECT_EQ(r.value.host, c.host);
    EXPECT_EQ(r.value.port, c.port);
    if (c.error.empty()) {
      EXPECT_FALSE(r.error) << r.error.message();
    } else {
      EXPECT_NE(r.error.message().find(c.error), std::string::npos) << r.error.message();
    }
  }
}

// A datagram as it arrived: the address it was sent to and its bytes.
struct Arrival {
  std::string to;
  std::string payload;
};

// Every datagram queued on a non-blocking socket with IP_PKTINFO on, without waiting.
std::vector<Arrival> queued(udp::socket& socket) {
  const SOCKET s = socket.native_handle();
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG recvMsg = nullptr;
  DWORD size = 0;
  if (::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &recvMsg, sizeof recvMsg,
                 &size, nullptr, nullptr) != 0)
    return {};
  std::vector<Arrival> out;
  for (;;) {
    char data[2048];
    char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
    WSABUF buf{sizeof data, data};
    sockaddr_in from{};
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&from);
    msg.namelen = sizeof from;
    msg.lpBuffers = &buf;
    msg.dwBufferCount = 1;
    msg.Control = {sizeof control, control};
    DWORD n = 0;
    if (recvMsg(s, &msg, &n, nullptr, nullptr) != 0) break;  // WSAEWOULDBLOCK: all read
    Arrival a{"?", std::string(data, n)};
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      IN_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
      a.to = text;
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The 35-byte request goes to four destinations, once each: loopback, the LAN address, the limited
// broadcast and the subnet's broadcast. All of them reach a socket on the wildcard address here,
// which reads each datagram's destination from its header.
TEST(WinsockDiscovery, TheRequestGoesToEachDestination) {
  std::string why;
  ASSERT_TRUE(testnet::addLanAddress("192.168.1.23/24", &why)) << why;
  asio::io_context ioc;
  udp::socket socket(ioc, udp::endpoint(udp::v4(), 57001));
  socket.non_blocking(true);
  const DWORD on = 1;
  ASSERT_EQ(::setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO,
                         reinterpret_cast<const char*>(&on), sizeof on),
            0);
  net::DiscoveryOptions fast;
  fast.receiveDeadline = 500ms;
  const auto r = net::udpDiscover(fast);
  EXPECT_NE(r.error.message().find("i/o timeout"), std::string::npos) << r.error.message();
  // The sends came before the wait for a reply: every request is queued by now.
  std::multiset<std::string> destinations;
  for (const auto& a : queued(socket)) {
    EXPECT_EQ(a.payload, net::discoverRequest()) << "sent to " << a.to;
    destinations.insert(a.to);
  }
  EXPECT_EQ(destinations, (std::multiset<std::string>{"127.0.0.1", "192.168.1.23", "192.168.1.255",
                                                      "255.255.255.255"}));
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
  EXPECT_EQ(r.value.host, "");
  EXPECT_FALSE(r.error) << r.error.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "well before the 3 s deadline";
  const auto later = net::udpDiscover({}, &cancel);
  EXPECT_FALSE(later.error) << "a later search ends at once too: " << later.error.message();
}

}  // namespace
