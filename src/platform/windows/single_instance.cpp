#include "platform/single_instance.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform::single_instance {

std::string lockLocation(const std::string& mutexName) { return mutexName; }
std::string channelLocation(const std::string& pipeName) { return pipeName; }

std::unique_ptr<Lock> Lock::acquire(const std::string& name) {
  // Created without owning it: holding the handle is what holds the lock.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, platform::win::widen(name).c_str());
  // The error must be read before anything else can change it.
  const DWORD error = GetLastError();
  if (mutex == nullptr) return nullptr;  // e.g. denied: another user's client holds it
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::unique_ptr<Lock>(new Lock(reinterpret_cast<std::intptr_t>(mutex)));
}

Lock::~Lock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace platform::single_instance
