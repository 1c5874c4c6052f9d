#pragma once
// The adapter list of GetAdaptersAddresses read into the identity's interface addresses: a pure
// function, so tests can feed it any adapters.
// winsock2.h first: windows.h would otherwise bring the older winsock.h, which clashes with it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

#include "platform/interfaces.h"

namespace platform::win {

// Adapters in list order and each adapter's unicast addresses in theirs. Up means the adapter's
// operational status is up; loopback means the software loopback type.
std::vector<InterfaceAddress> fromAdapters(const IP_ADAPTER_ADDRESSES* first);

}  // namespace platform::win
