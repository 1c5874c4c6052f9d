#include "platform/interfaces.h"

#include <cstring>
#include <vector>

#include "platform/windows/adapters.h"
#include "platform/windows/wide.h"

namespace platform {

namespace win {

std::vector<InterfaceAddress> fromAdapters(const IP_ADAPTER_ADDRESSES* first) {
  std::vector<InterfaceAddress> out;
  for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = adapter->FirstUnicastAddress; u != nullptr;
         u = u->Next) {
      const SOCKADDR* sa = u->Address.lpSockaddr;
      if (sa == nullptr) continue;
      InterfaceAddress a;
      a.up = adapter->OperStatus == IfOperStatusUp;
      a.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      if (sa->sa_family == AF_INET &&
          u->Address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in))) {
        a.family = AddressFamily::IPv4;
        std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
      } else if (sa->sa_family == AF_INET6 &&
                 u->Address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in6))) {
        a.family = AddressFamily::IPv6;
        std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
      } else {
        continue;
      }
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace win

std::vector<InterfaceAddress> interfaceAddresses() {
  constexpr ULONG kFlags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;  // what Microsoft suggests to start with; grown when the list is larger
  std::vector<unsigned char> buffer;
  for (int attempt = 0; attempt < 4; ++attempt) {
    buffer.resize(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    const ULONG rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, list, &size);
    if (rc == NO_ERROR) return win::fromAdapters(list);
    if (rc != ERROR_BUFFER_OVERFLOW) return {};
  }
  return {};
}

std::string hostName() {
  DWORD size = 0;
  // This call only asks for the length, terminator included; the second sets it without. For a
  // name of 4 characters size is 5, then 4, and the resize drops the terminator.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return win::narrow(name);
}

}  // namespace platform
