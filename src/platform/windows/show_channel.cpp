#include "platform/show_channel.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/windows/wide.h"

namespace platform::show_channel {

namespace {

using platform::win::errorText;
using platform::win::Handle;
using platform::win::widen;

// A client that connects and never writes must not hold the channel for ever: the one read
// gives up after this and counts as 0 bytes read.
constexpr DWORD kReadTimeoutMs = 2000;
constexpr DWORD kReadBytes = 64;

HANDLE pipeOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Waits for an overlapped operation, or for `wake` when given; false when it failed, the wait ran
// out or `wake` was set (the operation is then cancelled). `error` gets the failure's code.
bool finish(HANDLE pipe, OVERLAPPED& ov, DWORD timeoutMs, DWORD& bytes, DWORD& error,
            HANDLE wake = nullptr) {
  const HANDLE events[] = {ov.hEvent, wake};
  if (WaitForMultipleObjects(wake ? 2 : 1, events, FALSE, timeoutMs) != WAIT_OBJECT_0) {
    CancelIo(pipe);
    GetOverlappedResult(pipe, &ov, &bytes, TRUE);
    error = WAIT_TIMEOUT;
    return false;
  }
  if (GetOverlappedResult(pipe, &ov, &bytes, FALSE)) return true;
  error = GetLastError();
  return false;
}

}  // namespace

bool isShowRequest(std::string_view received) { return received == kShowRequest; }

Listener::~Listener() {
  if (handle_ != -1) CloseHandle(pipeOf(handle_));
  if (wake_ != -1) CloseHandle(pipeOf(wake_));
}

Error Listener::open(const std::string& path) {
  // One instance, so a second client finds the pipe busy while one is served; the first-instance
  // flag refuses a pipe of that name that someone else made first. Default access rules.
  const HANDLE pipe =
      CreateNamedPipeW(widen(path).c_str(),
                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, 0, kReadBytes, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE)
    return Error(errorText("CreateNamedPipe " + path, GetLastError()));
  const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wake == nullptr) {
    const DWORD error = GetLastError();
    CloseHandle(pipe);
    return Error(errorText("CreateEvent", error));
  }
  handle_ = reinterpret_cast<std::intptr_t>(pipe);
  wake_ = reinterpret_cast<std::intptr_t>(wake);
  path_ = path;
  return {};
}

void Listener::serve(const std::function<void()>& onShow) {
  const HANDLE pipe = pipeOf(handle_);
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (handle_ == -1 || !event.valid()) return;
  while (!stopping_) {
    OVERLAPPED connect{};
    connect.hEvent = event.get();
    ResetEvent(event.get());
    DWORD bytes = 0;
    DWORD error = 0;
    bool connected = ConnectNamedPipe(pipe, &connect) != 0;
    if (!connected) {
      error = GetLastError();
      // The client came before the call; or it came, wrote and left already, and what it wrote
      // is still there to be read.
      if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) connected = true;
      if (error == ERROR_IO_PENDING) {
        connected = finish(pipe, connect, INFINITE, bytes, error, pipeOf(wake_));
      }
    }
    if (!connected) {
      if (stopping_ || error == ERROR_INVALID_HANDLE) break;  // stopped, or the pipe itself is gone
      DisconnectNamedPipe(pipe);                              // wait again at once
      continue;
    }

    char buffer[kReadBytes];
    OVERLAPPED read{};
    read.hEvent = event.get();
    ResetEvent(event.get());
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &n, &read)) {
      n = 0;
      if (GetLastError() != ERROR_IO_PENDING || !finish(pipe, read, kReadTimeoutMs, n, error))
        n = 0;
    }
    DisconnectNamedPipe(pipe);
    if (stopping_) break;
    if (isShowRequest(std::string_view(buffer, n))) onShow();
  }
}

void Listener::stop() {
  stopping_ = true;
  // Ends a wait for a client; set, not pulsed, so a wait that begins after this ends at once too.
  if (wake_ != -1) SetEvent(pipeOf(wake_));
}

bool sendShow(const std::string& path, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const std::wstring name = widen(path);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Identification only: whoever holds a pipe of this name may learn who asks, never act as them.
    Handle pipe(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid()) {
      // Windows lets only the process the user just started take the foreground; the running
      // instance may raise its window only with that right handed over before it is asked to.
      ULONG server = 0;
      if (GetNamedPipeServerProcessId(pipe.get(), &server)) AllowSetForegroundWindow(server);
      DWORD written = 0;
      return WriteFile(pipe.get(), kShowRequest.data(), static_cast<DWORD>(kShowRequest.size()),
                       &written, nullptr) &&
             written == kShowRequest.size();
    }
    // Busy (the listener serves another client) is retried until the timeout; anything else,
    // above all no pipe of that name, fails at once.
    if (GetLastError() != ERROR_PIPE_BUSY) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (!WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::max<long long>(left.count(), 1)))) {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
  }
}

}  // namespace platform::show_channel
