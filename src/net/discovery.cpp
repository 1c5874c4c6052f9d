#include "net/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "logger/logger.h"
#include "net/identity.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveBuffer = 2048;

// Closes the socket on every way out of the exchange.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

Error sysError(const char* op) { return Error(std::string(op) + ": " + std::strerror(errno)); }

std::string localName(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char buf[INET_ADDRSTRLEN] = "0.0.0.0";
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  }
  return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

// Waits for `events` on fd or for cancelFd to become readable: 1 ready, 0 time-out, -1 error,
// -2 cancelled.
int waitFor(int fd, short events, int cancelFd, int timeoutMs) {
  pollfd pfd[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  const int ready = ::poll(pfd, cancelFd >= 0 ? 2 : 1, timeoutMs);
  if (ready > 0 && (pfd[1].revents & POLLIN)) return -2;
  if (ready > 0) return 1;
  return ready;
}

int remainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool keyIs(const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; }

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

Error parseDiscoverResp(const std::string& bytes, discoverResp& out) {
  out = {};
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  if (doc.is_null()) return {};
  if (!doc.is_object()) return Error("discover reply is not a JSON object");
  Error typeError;
  auto text = [&typeError](const nlohmann::ordered_json& v, const char* key, std::string& field) {
    if (v.is_string()) {
      field = v.get<std::string>();
    } else if (!typeError) {
      typeError = Error(std::string("json: cannot read ") + v.type_name() + " into string field " + key);
    }
  };
  // Keys in document order, matched without regard to case; a wrong type leaves its field empty.
  for (const auto& [key, value] : doc.items()) {
    if (value.is_null()) continue;
    if (keyIs(key, "type")) {
      text(value, "type", out.Type);
    } else if (keyIs(key, "serverIp")) {
      text(value, "serverIp", out.ServerIP);
    } else if (keyIs(key, "kolbrinName")) {
      text(value, "kolbrinName", out.KolbrinName);
    } else if (keyIs(key, "wsPort")) {
      if (value.is_number_integer() &&
          !(value.is_number_unsigned() && value.get<unsigned long long>() > INT64_MAX)) {
        out.WsPort = value.get<long long>();
      } else if (!typeError) {
        typeError = Error(std::string("json: cannot read ") +
                          (value.is_number() ? "number " + value.dump() : value.type_name()) +
                          " into integer field wsPort");
      }
    }
  }
  return typeError;
}

DiscoverResult udpDiscover(const DiscoveryOptions& options, int cancelFd) {
  Socket sock;
  sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock.fd < 0) return {{}, 0, sysError("socket")};
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  const int on = 1;
  if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    return {{}, 0, sysError("bind")};
  }
  if (::setsockopt(sock.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return {{}, 0, sysError("setsockopt SO_BROADCAST")};
  }

  const auto opened = Clock::now();
  const auto sendDeadline = opened + options.sendDeadline;
  const auto receiveDeadline = opened + options.receiveDeadline;

  const std::string& request = discoverRequest();
  for (const auto& dest : discoveryDestinations(getLocalIP())) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    if (inet_pton(AF_INET, dest.c_str(), &to.sin_addr) != 1) continue;
    const int writable = waitFor(sock.fd, POLLOUT, cancelFd, remainingMs(sendDeadline));
    if (writable == -2) return {{}, 0, {}, true};
    if (writable <= 0) continue;  // send deadline passed
    // A failed send is ignored: the other destinations are still tried.
    (void)::sendto(sock.fd, request.data(), request.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  char buf[kReceiveBuffer];
  ssize_t n = -1;
  for (;;) {
    const int ready = waitFor(sock.fd, POLLIN, cancelFd, remainingMs(receiveDeadline));
    if (ready == -2) return {{}, 0, {}, true};
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {{}, 0, sysError("poll")};
    if (ready == 0) return {{}, 0, Error("read udp " + localName(sock.fd) + ": i/o timeout")};
    // MSG_TRUNC reports the datagram's real length, so an oversized first reply is refused whole.
    n = ::recv(sock.fd, buf, sizeof buf, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // An ICMP error from an earlier send surfaces here; it is not a reply, so keep waiting.
    if (n < 0 && errno == ECONNREFUSED) continue;
    break;
  }
  if (n < 0) return {{}, 0, sysError("read udp")};
  if (static_cast<std::size_t>(n) > sizeof buf) {
    return {{}, 0,
            Error("read udp " + localName(sock.fd) + ": datagram of " + std::to_string(n) +
                  " bytes exceeds the 2048-byte buffer")};
  }

  const std::string bytes(buf, static_cast<std::size_t>(n));
  discoverResp resp;
  if (Error err = parseDiscoverResp(bytes, resp)) {
    logger::Warnf("UDP 响应解析失败: %v, 原始数据: %s", err, bytes);
    return {{}, 0, err};
  }
  logger::Infof("UDP 响应: Type=%s, ServerIP=%s, WsPort=%d", resp.Type, resp.ServerIP, resp.WsPort);
  // A port no TCP connection can use is refused like a zero one, rather than cut to an int.
  const bool portUsable = resp.WsPort > 0 && resp.WsPort <= 65535;
  if (resp.Type != "RESPONSE" || resp.ServerIP.empty() || !portUsable) {
    return {{}, 0,
            Error(logger::formatf("bad discover resp: Type=%s, IP=%s, Port=%d", resp.Type,
                                  resp.ServerIP, resp.WsPort))};
  }
  return {resp.ServerIP, static_cast<int>(resp.WsPort), {}};
}

ServerAddress discoverServer(const DiscoveryOptions& options, int cancelFd) {
  const auto stored = config::GetServerAddr();
  if (!stored.host.empty() && stored.port > 0) {
    logger::Infof("使用配置文件中的服务器地址: %s:%d", stored.host, stored.port);
    return {stored.host, stored.port, true};
  }
  logger::Infof("配置文件无服务器地址，尝试UDP发现...");
  DiscoverResult r = udpDiscover(options, cancelFd);
  if (r.cancelled) return {};
  if (r.error) {
    logger::Warnf("UDP发现失败: %v", r.error);
    return {};
  }
  return {r.host, r.port, false};
}

}  // namespace net
