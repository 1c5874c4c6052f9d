// Thread names on Windows: a call thread carries its own where the system keeps thread
// descriptions (Windows 10 and later, Wine), so a debugger or a crash dump tells the client's
// threads from the runtime's.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/call_pool.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadName, ACallThreadCarriesItsName) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const auto getDescription = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  ASSERT_NE(getDescription, nullptr) << "this system keeps no thread descriptions";

  platform::shell::CallPool pool(1);
  std::promise<std::wstring> seen;
  pool.post([&] {
    PWSTR description = nullptr;
    std::wstring name;
    if (SUCCEEDED(getDescription(GetCurrentThread(), &description)) && description) {
      name = description;
    }
    LocalFree(description);
    seen.set_value(name);
  });
  auto name = seen.get_future();
  ASSERT_EQ(name.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(name.get(), L"ac-call");
  pool.join();
}

}  // namespace
