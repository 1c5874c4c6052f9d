#include "net/discovery.h"

#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "logger/logger.h"
#include "net/identity.h"
#include "types/fields.h"

template <>
struct types::fields::Schema<net::discoverResp> {
  using R = net::discoverResp;
  static constexpr std::string_view name = "discoverResp";
  static constexpr Field<R> fields[] = {
      F<&R::Type>("type"),
      F<&R::ServerIP>("serverIp"),
      F<&R::WsPort>("wsPort"),
      F<&R::KolbrinName>("kolbrinName"),
  };
};

namespace net {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

// Makes the exchange on `ioc` reachable by cancel() for as long as it lives.
class CancelScope {
 public:
  // The flag is read and the context registered under one lock, so a concurrent cancel() either
  // came first and is seen here, or comes later and finds running_ set. A null `cancel` turns the
  // whole scope into a no-op.
  CancelScope(DiscoveryCancel* cancel, asio::io_context& ioc) : cancel_(cancel) {
    if (!cancel_) return;
    std::lock_guard lock(cancel_->mu_);
    cancelled_ = cancel_->cancelled_;
    cancel_->running_ = &ioc;
  }
  // Must run before the io_context is destroyed, so that cancel() cannot stop a dead one;
  // udpDiscover ensures this by declaring the scope after the context.
  ~CancelScope() {
    if (!cancel_) return;
    std::lock_guard lock(cancel_->mu_);
    cancel_->running_ = nullptr;
  }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  bool cancelled() const {
    if (!cancel_) return false;
    std::lock_guard lock(cancel_->mu_);
    return cancel_->cancelled_;
  }
  bool cancelledAtStart() const { return cancelled_; }

 private:
  DiscoveryCancel* cancel_;
  bool cancelled_ = false;
};

// stop() is called with the mutex held, which keeps ~CancelScope waiting and the context alive
// meanwhile. Nothing here resets the flag, so one object serves one shutdown.
void DiscoveryCancel::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  if (running_) running_->stop();
}

namespace {

// Large enough for any datagram, so that one over the 2048 bytes a reply may have is seen whole
// and refused, rather than cut.
constexpr std::size_t kReceiveBuffer = 2048;
constexpr std::size_t kLargestDatagram = 65536;

Error sysError(const char* op, const error_code& ec) {
  return Error(std::string(op) + ": " + ec.message());
}

std::string localName(const udp::socket& sock) {
  error_code ec;
  const auto local = sock.local_endpoint(ec);
  if (ec) return "0.0.0.0:0";
  return local.address().to_string() + ":" + std::to_string(local.port());
}

// The reply's errors name the field's kind alone; an integer field also quotes the number.
std::string explainReplyMismatch(const types::fields::Mismatch& m) {
  if (m.field.empty()) return "discover reply is not a JSON object";
  const bool integer = m.want == "int";
  return "json: cannot read " +
         (integer ? types::fields::valueKind(m.got) : std::string(m.got.type_name())) + " into " +
         (integer ? "integer" : "string") + " field " + std::string(m.field);
}

// An ICMP error from an earlier send surfaces on the next receive; it is not a reply.
bool isEarlierSendsError(const error_code& ec) {
  return ec == asio::error::connection_refused || ec == asio::error::connection_reset;
}

}  // namespace

const std::string& discoverRequest() {
  static const std::string kRequest = R"({"type":"DISCOVER","version":"1.0"})";
  return kRequest;
}

std::vector<std::string> discoveryDestinations(const std::string& localIP) {
  std::vector<std::string> out = {"127.0.0.1", localIP, "255.255.255.255"};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = localIP.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(localIP.substr(start, dot - start));
  }
  parts.push_back(localIP.substr(start));
  if (parts.size() == 4) out.push_back(parts[0] + "." + parts[1] + "." + parts[2] + ".255");
  return out;
}

Result<discoverResp> parseDiscoverResp(const std::string& bytes) {
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return {{}, Error(e.what())};
  }
  return types::fields::read<discoverResp>(doc, {explainReplyMismatch});
}

Result<ServerAddress> udpDiscover(const DiscoveryOptions& options, DiscoveryCancel* cancel) {
  using Clock = std::chrono::steady_clock;
  asio::io_context ioc;
  CancelScope scope(cancel, ioc);
  if (scope.cancelledAtStart()) return {};

  udp::socket sock(ioc);
  error_code ec;
  sock.open(udp::v4(), ec);
  if (ec) return {{}, sysError("socket", ec)};
  sock.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (ec) return {{}, sysError("bind", ec)};
  sock.set_option(asio::socket_base::broadcast(true), ec);
  if (ec) return {{}, sysError("setsockopt SO_BROADCAST", ec)};
  sock.non_blocking(true, ec);

  const auto opened = Clock::now();
  const auto sendDeadline = opened + options.sendDeadline;

  const std::string& request = discoverRequest();
  for (const auto& dest : discoveryDestinations(getLocalIP())) {
    const auto address = asio::ip::make_address_v4(dest, ec);
    if (ec) continue;
    if (Clock::now() >= sendDeadline) break;
    // A failed send is ignored: the other destinations are still tried.
    (void)sock.send_to(asio::buffer(request), udp::endpoint(address, options.port), 0, ec);
  }

  std::vector<char> buf(kLargestDatagram);
  std::size_t n = 0;
  error_code received;
  bool timedOut = false;
  asio::steady_timer deadline(ioc, opened + options.receiveDeadline);
  deadline.async_wait([&](const error_code& e) {
    if (e) return;
    timedOut = true;
    sock.cancel(ec);
  });
  std::function<void()> receive = [&] {
    sock.async_receive(asio::buffer(buf), [&](const error_code& e, std::size_t size) {
      if (isEarlierSendsError(e) && !timedOut) return receive();
      received = e;
      n = size;
      deadline.cancel();
    });
  };
  receive();
  ioc.run();
  if (scope.cancelled()) return {};
  if (timedOut) return {{}, Error("read udp " + localName(sock) + ": i/o timeout")};
  if (received) return {{}, sysError("read udp", received)};
  if (n > kReceiveBuffer) {
    return {{},
            Error("read udp " + localName(sock) + ": datagram of " + std::to_string(n) +
                  " bytes exceeds the 2048-byte buffer")};
  }

  const std::string bytes(buf.data(), n);
  const auto [resp, err] = parseDiscoverResp(bytes);
  if (err) {
    logger::Warnf("UDP 响应解析失败: %v, 原始数据: %s", err, bytes);
    return {{}, err};
  }
  logger::Infof("UDP 响应: Type=%s, ServerIP=%s, WsPort=%d", resp.Type, resp.ServerIP, resp.WsPort);
  // A port no TCP connection can use is refused like a zero one, rather than cut to an int.
  const bool portUsable = resp.WsPort > 0 && resp.WsPort <= 65535;
  if (resp.Type != "RESPONSE" || resp.ServerIP.empty() || !portUsable) {
    return {{},
            Error(logger::formatf("bad discover resp: Type=%s, IP=%s, Port=%d", resp.Type,
                                  resp.ServerIP, resp.WsPort))};
  }
  return {{resp.ServerIP, static_cast<int>(resp.WsPort), false}, {}};
}

ServerAddress discoverServer(const DiscoveryOptions& options, DiscoveryCancel* cancel) {
  const auto stored = config::GetServerAddr();
  if (!stored.host.empty() && stored.port > 0) {
    logger::Infof("使用配置文件中的服务器地址: %s:%d", stored.host, stored.port);
    return {stored.host, stored.port, true};
  }
  logger::Infof("配置文件无服务器地址，尝试UDP发现...");
  auto [found, err] = udpDiscover(options, cancel);
  if (err) {
    logger::Warnf("UDP发现失败: %v", err);
    return {};
  }
  return found;  // nothing when cancelled
}

}  // namespace net
