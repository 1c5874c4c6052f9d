// Placeholder: the stored address only; the UDP exchange lands separately.
#include "net/discovery.h"

#include "config/config.h"

namespace net {

ServerAddress discoverServer(const DiscoveryOptions&) {
  const auto stored = config::GetServerAddr();
  if (!stored.host.empty() && stored.port > 0) return {stored.host, stored.port, true};
  return {};
}

}  // namespace net
