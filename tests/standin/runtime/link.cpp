#include "link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace standin {

namespace {

constexpr UINT kWake = WM_APP + 1;

struct Link {
  DWORD owner = 0;
  HWND window = nullptr;  // message-only, on the owner's thread
  SOCKET socket = INVALID_SOCKET;
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  std::function<void(const nlohmann::json&)> receive;
};

Link& link() {
  static Link l;
  return l;
}

void runTasks() {
  Link& l = link();
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(l.mu);
      if (l.tasks.empty()) return;
      fn = std::move(l.tasks.front());
      l.tasks.pop_front();
    }
    fn();
  }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kWake) {
    runTasks();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void writeAll(const char* data, size_t size) {
  Link& l = link();
  while (size > 0 && l.socket != INVALID_SOCKET) {
    const int n = ::send(l.socket, data, static_cast<int>(size), 0);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// The harness's lines, handed to the owner's thread one task each, in order. When the harness
// goes, the client is told as it would be of a runtime that ended: a browser process exit.
void readLoop() {
  Link& l = link();
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const int n = recv(l.socket, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      nlohmann::json message = nlohmann::json::parse(buffer.substr(0, end), nullptr, false);
      buffer.erase(0, end + 1);
      if (message.is_discarded()) continue;
      later([message = std::move(message)] {
        if (link().receive) link().receive(message);
      });
    }
  }
  later([] {
    if (link().receive) link().receive({{"ev", "harnessGone"}});
  });
}

}  // namespace

bool startLink(std::string* error) {
  Link& l = link();
  if (l.socket != INVALID_SOCKET) {
    // A new environment after the first (a runtime that ended is made again): the same thread.
    if (l.owner == GetCurrentThreadId()) return true;
    *error = "a second environment on another thread";
    return false;
  }
  l.owner = GetCurrentThreadId();
  // The process's own variable, not the C runtime's copy made at its start.
  char port[16] = {};
  if (GetEnvironmentVariableA("AC_STANDIN_PORT", port, sizeof port) == 0) {
    *error = "AC_STANDIN_PORT is not set";
    return false;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StandinRuntimeLink";
  RegisterClassExW(&wc);
  l.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  l.socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!l.window || l.socket == INVALID_SOCKET ||
      connect(l.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = std::string("cannot reach the harness on 127.0.0.1:") + port;
    if (l.socket != INVALID_SOCKET) closesocket(l.socket);
    l.socket = INVALID_SOCKET;
    return false;
  }
  const BOOL noDelay = TRUE;
  setsockopt(l.socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
             sizeof noDelay);
  std::thread(readLoop).detach();
  return true;
}

bool onOwnerThread() { return GetCurrentThreadId() == link().owner; }

void send(nlohmann::json message, const std::string& body) {
  if (!body.empty()) message["length"] = body.size();
  const std::string line = message.dump() + "\n";
  // Only the owner's thread sends, as only it may call the runtime: no lock needed.
  writeAll(line.data(), line.size());
  writeAll(body.data(), body.size());
}

void later(std::function<void()> fn) {
  Link& l = link();
  {
    std::lock_guard lock(l.mu);
    l.tasks.push_back(std::move(fn));
  }
  PostMessageW(l.window, kWake, 0, 0);
}

void setReceiver(std::function<void(const nlohmann::json&)> receive) {
  link().receive = std::move(receive);
}

void log(const std::string& line) {
  const std::string text = "standin: " + line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  if (onOwnerThread()) send({{"op", "log"}, {"text", line}});
}

}  // namespace standin
