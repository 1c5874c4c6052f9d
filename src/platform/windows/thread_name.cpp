#include "platform/thread_name.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace platform {

void nameThisThread(const char* name) {
  // Looked up, not linked: Windows has it since 10 (1607), and the build targets Windows 7.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<SetDescription>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                  : nullptr;
  }();
  if (setDescription) (void)setDescription(GetCurrentThread(), win::widen(name).c_str());
}

}  // namespace platform
